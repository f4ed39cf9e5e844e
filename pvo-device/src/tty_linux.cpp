// Terminal devices through termios and poll(): open raw, write with a stall limit, drain, read
// with a deadline.
#include "tty.hpp"

#include <algorithm>
#include <cerrno>
#include <string_view>
#include <utility>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "fd_wait.hpp"
#include "tty_drain.hpp"
#include "tty_speed.hpp"
#include "pvo-util/posix_io.hpp"

namespace pvo_device::tty {
namespace {

using pvo_util::errno_text;

constexpr std::string_view kTtyHungUp = "the device hung up";

// Raw 8N1 without flow control; the speeds are set apart, by set_speed.
std::expected<void, std::string> configure(int fd) {
    termios tio{};
    if (::tcgetattr(fd, &tio) != 0) return std::unexpected(errno_text(errno));
    ::cfmakeraw(&tio);
    tio.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_iflag &= ~(IXON | IXOFF | IXANY);
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    if (::tcsetattr(fd, TCSANOW, &tio) != 0) return std::unexpected(errno_text(errno));
    return {};
}

// Waits for `events` until `deadline`. Returns the events that occurred, 0 when time ran out.
std::expected<short, std::string> wait_for(int fd, short events, const Deadline& deadline) {
    auto ready = wait_fd(fd, events, deadline);
    if (!ready) return std::unexpected(errno_text(ready.error()));
    return *ready;
}

// Bytes written but not yet transmitted, or the system's reason they cannot be counted.
std::expected<std::size_t, std::string> queued_bytes(int fd) {
    int queued = 0;
    if (::ioctl(fd, TIOCOUTQ, &queued) != 0) return std::unexpected(errno_text(errno));
    return static_cast<std::size_t>(std::max(queued, 0));
}

// The same count, 0 where the device keeps none.
std::size_t output_queued(int fd) { return queued_bytes(fd).value_or(0); }

}  // namespace

std::expected<int, std::string> open_raw(const std::string& path, std::uint32_t baud) {
    if (baud == 0) return std::unexpected(std::string("unsupported baud rate 0"));
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::unexpected(errno_text(errno));

    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        close(fd);
        return std::unexpected(errno_text(error));
    }
    if (!S_ISCHR(info.st_mode) || !::isatty(fd)) {
        close(fd);
        return std::unexpected("not a terminal device");
    }
    if (auto configured = configure(fd); !configured) {
        close(fd);
        return std::unexpected(std::move(configured.error()));
    }
    if (auto set = set_speed(fd, baud); !set) {
        close(fd);
        return std::unexpected(errno_text(set.error()));  // a rate the driver refuses
    }
    return fd;
}

void close(int fd) noexcept {
    if (fd >= 0) ::close(fd);
}

std::expected<void, std::string> write_all(int fd, std::span<const std::uint8_t> bytes,
                                           std::chrono::milliseconds stall) {
    // Progress is a byte taken by write() or a shrinking output queue; a slow line that keeps
    // moving is waited for, however long the whole write takes.
    auto last_progress = Clock::now();
    std::size_t last_queued = output_queued(fd);
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd, bytes.data(), bytes.size());
        if (written > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(written));
            last_progress = Clock::now();
            last_queued = output_queued(fd);
            continue;
        }
        if (written < 0 && errno == EINTR) continue;
        if (written < 0 && errno != EAGAIN) return std::unexpected(errno_text(errno));

        const auto events = wait_for(fd, POLLOUT, Deadline::after(stall, last_progress));
        if (!events) return std::unexpected(events.error());
        if (*events != 0) continue;  // room, or an error the next write() reports
        if (const std::size_t queued = output_queued(fd); queued < last_queued) {
            last_progress = Clock::now();
            last_queued = queued;
            continue;
        }
        return std::unexpected(stall_text(stall));
    }
    return {};
}

// The driver's output queue emptied is the end of the wait: what is left then is in the
// hardware's own small buffer, which empties within moments at any rate. tcdrain() would wait
// for that too, but the kernel gives it no limit.
std::expected<void, std::string> drain(int fd, std::chrono::milliseconds stall) {
    const OutputQueue queue{
        .queued = [fd] { return queued_bytes(fd); },
        .pause = [fd](std::chrono::milliseconds pause) -> std::expected<void, std::string> {
            // A poll() for no event sleeps, yet still wakes at once when the device hangs up.
            const auto events = wait_for(fd, 0, Deadline::after(pause));
            if (!events) return std::unexpected(events.error());
            if (*events != 0) return std::unexpected(std::string(kTtyHungUp));
            return {};
        },
    };
    return await_empty(queue, stall);
}

std::expected<std::vector<std::uint8_t>, std::string> read_some(int fd, std::size_t max_len,
                                                                std::chrono::milliseconds wait) {
    const auto deadline = Deadline::after(wait);
    std::vector<std::uint8_t> buffer(max_len);
    for (;;) {
        const auto events = wait_for(fd, POLLIN, deadline);
        if (!events) return std::unexpected(events.error());
        if (*events == 0) return std::vector<std::uint8_t>{};

        const ssize_t got = ::read(fd, buffer.data(), buffer.size());
        if (got > 0) {
            buffer.resize(static_cast<std::size_t>(got));
            return buffer;
        }
        if (got == 0) return std::unexpected(std::string(kTtyHungUp));
        if (errno != EAGAIN && errno != EINTR) return std::unexpected(errno_text(errno));
    }
}

}  // namespace pvo_device::tty
