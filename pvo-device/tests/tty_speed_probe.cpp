/*
 * Opens the terminal, asks its driver for the termios2 settings, closes it and returns both
 * speeds, or zeros when opening or asking fails.
 */
#include "tty_speed_probe.hpp"

#include <asm/termbits.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace pvo_device::test {

LineSpeeds line_speeds(const std::string& path) {
    // O_NOCTTY keeps the terminal from becoming this process's controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) return {};
    termios2 tio{};
    // The descriptor is closed before the result is used.
    const bool read = ::ioctl(fd, TCGETS2, &tio) == 0;
    ::close(fd);
    return read ? LineSpeeds{tio.c_ispeed, tio.c_ospeed} : LineSpeeds{};
}

}  // namespace pvo_device::test
