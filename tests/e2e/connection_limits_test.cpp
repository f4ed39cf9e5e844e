// The built agent against clients that could hold it up: heads too large to take, idle
// connections until the process runs low on descriptors, and idle connections up to the cap
// while a page sends a print job. A page must still get its answers.
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "agent_process.hpp"

namespace e2e {
namespace {

const std::string kPageOrigin = "http://localhost:5173";

class RunningAgent {
public:
    RunningAgent()
        : port_(free_port()), agent_({"--no-tray", "--port", std::to_string(port_)}, sandbox_.environment()) {
        ready_ = wait_for_listener(port_, agent_);
    }
    bool ready() const { return ready_; }
    unsigned short port() const { return port_; }
    AgentProcess& process() { return agent_; }

private:
    Sandbox sandbox_;
    unsigned short port_;
    AgentProcess agent_;
    bool ready_ = false;
};

// A head too large to take is answered, not dropped: 431 with a plain-text reason and the
// headers of every answer. A head with localhost cookies well beyond 8 KiB is served.
TEST(AgentConnections, AnOversizedHeadIsAnswered431AndLargeCookiesAreServed) {
    RunningAgent agent;
    ASSERT_TRUE(agent.ready()) << agent.process().stderr_so_far();

    const auto cookies = http_request(agent.port(), "GET", "/status",
                                      {"Origin: " + kPageOrigin, "Cookie: session=" + std::string(9 * 1024, 'c')});
    ASSERT_TRUE(cookies.has_value()) << "the connection was dropped without an answer";
    EXPECT_EQ(cookies->status, 200);

    const auto oversized = http_request(agent.port(), "GET", "/status",
                                        {"Origin: " + kPageOrigin, "Cookie: session=" + std::string(100 * 1024, 'c')});
    ASSERT_TRUE(oversized.has_value()) << "the connection was dropped without an answer";
    EXPECT_EQ(oversized->status, 431);
    EXPECT_EQ(oversized->header("content-type"), "text/plain; charset=utf-8");
    EXPECT_EQ(oversized->body, "request head larger than 65536 bytes");
    EXPECT_EQ(oversized->header("access-control-allow-origin"), kPageOrigin);
    EXPECT_EQ(oversized->header("x-parvello-version"), PARVELLO_VERSION);
    EXPECT_EQ(oversized->header("connection"), "close");

    // The agent serves on.
    const auto after = http_request(agent.port(), "GET", "/status");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200);
}

// A TCP socket of /proc/net/tcp: its ports, its state ("01" established, "0A" listening) and
// whether a process holds it (a socket not yet accepted, or closed and lingering, has no
// owner).
struct TcpSocket {
    unsigned long local_port = 0, remote_port = 0;
    std::string state;
    bool held = false;
};

std::vector<TcpSocket> tcp_sockets() {
    std::ifstream table("/proc/net/tcp");
    std::string line;
    std::getline(table, line);  // the column names
    std::vector<TcpSocket> sockets;
    const auto port_of = [](const std::string& address) {
        const auto colon = address.find(':');
        return colon == std::string::npos ? 0 : std::stoul(address.substr(colon + 1), nullptr, 16);
    };
    while (std::getline(table, line)) {
        std::istringstream fields(line);
        std::string slot, local, remote, state, queues, timer, retransmits, uid, timeout, inode;
        fields >> slot >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode;
        sockets.push_back({port_of(local), port_of(remote), state, inode != "0"});
    }
    return sockets;
}

// The descriptors a process holds, those numbered `below` a bound alone when one is given (a
// process may have inherited a high one that none of its own work takes).
std::size_t open_descriptors(pid_t pid, std::size_t below = std::numeric_limits<std::size_t>::max()) {
    const auto folder = std::filesystem::path("/proc") / std::to_string(pid) / "fd";
    return static_cast<std::size_t>(
        std::ranges::count_if(std::filesystem::directory_iterator(folder), [below](const auto& entry) {
            return std::stoul(entry.path().filename().string()) < below;
        }));
}

bool send_all(int fd, const std::string& bytes);
std::optional<std::string> receive_answer(int fd);
enum class Port { Local, Remote };
std::size_t held_sockets(unsigned short port, Port side);

// Started with a low soft limit on descriptors, the agent raises it to the hard limit. When
// even that runs low, the connections that have waited longest on their clients make room, so
// idle connections from another local process cannot lock a page out.
TEST(AgentConnections, RunningLowOnDescriptorsLocksNoPageOut) {
    rlimit own{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &own), 0);
    constexpr rlim_t kLowSoftLimit = 64;
    ASSERT_GT(own.rlim_max, kLowSoftLimit);
    // The agent inherits the low soft limit; the test's own is restored at once.
    rlimit low = own;
    low.rlim_cur = kLowSoftLimit;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
    RunningAgent agent;
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &own), 0);
    ASSERT_TRUE(agent.ready()) << agent.process().stderr_so_far();
    const pid_t pid = agent.process().pid();

    rlimit agent_limit{};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, nullptr, &agent_limit), 0);
    EXPECT_EQ(agent_limit.rlim_cur, own.rlim_max);

    // Two connections at once, each on a connection thread of its own, so that the agent holds
    // every descriptor it keeps for serving (each thread's event loop has its own) before they
    // are counted.
    {
        const int first = connect_loopback(agent.port()), second = connect_loopback(agent.port());
        for (const int fd : {first, second}) {
            ASSERT_TRUE(send_all(fd, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n"));
            ASSERT_TRUE(receive_answer(fd).has_value());
        }
        ::close(first);
        ::close(second);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (held_sockets(agent.port(), Port::Local) > 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(held_sockets(agent.port(), Port::Local), 0u);

    // Room for a few connections beyond the descriptors the agent keeps free for its own
    // work, then idle connections enough to take that room many times over.
    constexpr std::size_t kReserve = 32, kRoom = 8;
    const rlim_t tight = open_descriptors(pid, kLowSoftLimit) + kReserve + kRoom;
    const rlimit tight_limit{tight, tight};
    ASSERT_EQ(::prlimit(pid, RLIMIT_NOFILE, &tight_limit, nullptr), 0);
    // Each idle connection comes once the agent has taken in the last, and has closed the one
    // that waited longest when it took a descriptor of its reserve: it then holds at most one
    // descriptor beyond its limit less the reserve (the hole a closed connection leaves is
    // the next one's, which takes no descriptor of the reserve). Faster, the agent could run
    // out of descriptors altogether, and be halted by the sanitizers built into the test agent,
    // which need descriptors of their own to check types.
    const auto taken_in_within_reserve = [&] {
        const bool all_accepted = std::ranges::none_of(tcp_sockets(), [&](const TcpSocket& socket) {
            return socket.local_port == agent.port() && socket.state == "01" && !socket.held;
        });
        return all_accepted && open_descriptors(pid, tight) <= tight - kReserve + 1;
    };
    std::vector<int> idle;
    for (std::size_t i = 0; i < 6 * kRoom; ++i) {
        const int fd = connect_loopback(agent.port());
        ASSERT_GE(fd, 0) << std::strerror(errno);
        idle.push_back(fd);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!taken_in_within_reserve() && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ASSERT_TRUE(taken_in_within_reserve())
            << "connection " << i << ": the agent holds " << open_descriptors(pid, tight) << " descriptors of " << tight;
    }

    const auto status = http_request(agent.port(), "GET", "/status", {"Origin: " + kPageOrigin});
    for (const int fd : idle) ::close(fd);
    ASSERT_TRUE(status.has_value()) << "the page got no answer; the agent said:\n" << agent.process().stderr_so_far();
    EXPECT_EQ(status->status, 200);
}

// A raw TCP printer on a loopback port that takes jobs one after another and keeps what each
// brought. A job it is told to hold is accepted but not read until released: with the
// printer's small receive buffer the agent's send stays unacknowledged, so that job, and the
// job lock with it, waits.
class HoldingPrinter {
public:
    HoldingPrinter() : listener_(listen_loopback(port_, 4096)) {
        if (listener_ < 0) ADD_FAILURE() << "printer could not listen";
        thread_ = std::thread([this] { serve(); });
    }

    ~HoldingPrinter() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept
        thread_.join();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }

    // The next job that comes is held until `release`.
    void hold_next() {
        std::lock_guard lock(mutex_);
        hold_next_ = true;
    }
    // Whether the held job has come within `limit`.
    bool wait_held(std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [this] { return holding_; });
    }
    void release() {
        {
            std::lock_guard lock(mutex_);
            holding_ = false;
        }
        changed_.notify_all();
    }
    // Whether a job that brought `label` has ended within `limit`.
    bool wait_for(const std::string& label, std::chrono::milliseconds limit) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return std::ranges::count(jobs_, label) > 0; });
    }
    std::vector<std::string> jobs() {
        std::lock_guard lock(mutex_);
        return jobs_;
    }

private:
    void serve() {
        for (;;) {
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return;
            timeval limit{20, 0};
            ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
            {
                std::unique_lock lock(mutex_);
                if (hold_next_) {
                    hold_next_ = false;
                    holding_ = true;
                    changed_.notify_all();
                    changed_.wait(lock, [this] { return !holding_ || stopping_; });
                }
            }
            std::string job;
            char chunk[16384];
            for (ssize_t n; (n = ::recv(peer, chunk, sizeof chunk, 0)) > 0;)
                job.append(chunk, static_cast<std::size_t>(n));
            ::close(peer);
            {
                std::lock_guard lock(mutex_);
                jobs_.push_back(std::move(job));
            }
            changed_.notify_all();
        }
    }

    unsigned short port_ = 0;  // before the listener, which sets it
    int listener_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool hold_next_ = false, holding_ = false, stopping_ = false;
    std::vector<std::string> jobs_;
    std::thread thread_;
};

std::string base64(const std::string& bytes) {
    static constexpr char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 3) {
        const std::size_t taken = std::min<std::size_t>(3, bytes.size() - at);
        std::uint32_t group = 0;
        for (std::size_t i = 0; i < 3; ++i) {
            group = group << 8 | (i < taken ? static_cast<unsigned char>(bytes[at + i]) : 0u);
        }
        // `taken` bytes make `taken + 1` digits; padding fills the group.
        for (std::size_t i = 0; i < 4; ++i) text += i <= taken ? kDigits[group >> (18 - 6 * i) & 63] : '=';
    }
    return text;
}

std::string print_job(unsigned short printer_port, const std::string& label) {
    return R"({"protocol":"raw","handshake":"fire_and_forget",)"
           R"("transport":{"type":"network","host":"127.0.0.1","port":)" +
           std::to_string(printer_port) + R"(},"labels":[{"index":0,"data_base64":")" + base64(label) + R"("}]})";
}

bool send_all(int fd, const std::string& bytes) {
    for (std::size_t sent = 0; sent < bytes.size();) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n <= 0) return false;
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

bool receive_exactly(int fd, std::size_t size, std::string& into) {
    into.resize(size);
    for (std::size_t got = 0; got < size;) {
        const ssize_t n = ::recv(fd, into.data() + got, size - got, 0);
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    return true;
}

// Everything the agent sends until it ends the connection (or 20 s pass in silence).
std::string receive_until_closed(int fd) {
    std::string received;
    char chunk[4096];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) received.append(chunk, static_cast<std::size_t>(n));
    return received;
}

// A page's job channel: a WebSocket opened on GET /ws; -1 when the upgrade fails.
int open_channel(unsigned short port) {
    const int fd = connect_loopback(port);
    if (fd < 0) return -1;
    const std::string upgrade = "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nOrigin: " + kPageOrigin +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                                "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    std::string head, byte;
    const bool sent = send_all(fd, upgrade);
    // Byte by byte, so that nothing behind the answer is taken with it.
    while (sent && !head.ends_with("\r\n\r\n") && receive_exactly(fd, 1, byte)) head += byte;
    if (!head.starts_with("HTTP/1.1 101 ")) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// One masked text frame, as a client sends it.
bool send_text(int fd, const std::string& text) {
    std::string frame{'\x81'};
    const std::size_t size = text.size();
    if (size < 126) {
        frame += static_cast<char>(0x80 | size);
    } else if (size < 65536) {
        frame += static_cast<char>(0x80 | 126);
        for (int shift = 8; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift & 0xff);
    } else {
        frame += static_cast<char>(0x80 | 127);
        for (int shift = 56; shift >= 0; shift -= 8) frame += static_cast<char>(size >> shift & 0xff);
    }
    static constexpr char kMask[4] = {'\x12', '\x34', '\x56', '\x78'};
    frame.append(kMask, 4);
    for (std::size_t i = 0; i < size; ++i) frame += static_cast<char>(text[i] ^ kMask[i % 4]);
    return send_all(fd, frame);
}

// The next message from the agent; none once the channel is closed.
std::optional<std::string> receive_message(int fd) {
    std::string message, bytes;
    for (;;) {
        if (!receive_exactly(fd, 2, bytes)) return std::nullopt;
        const auto first = static_cast<unsigned char>(bytes[0]);
        std::uint64_t size = static_cast<unsigned char>(bytes[1]) & 0x7f;
        if (size >= 126) {
            if (!receive_exactly(fd, size == 126 ? 2 : 8, bytes)) return std::nullopt;
            size = 0;
            for (const char b : bytes) size = size << 8 | static_cast<unsigned char>(b);
        }
        if (!receive_exactly(fd, size, bytes)) return std::nullopt;
        if ((first & 0x0f) == 0x8) return std::nullopt;  // Close
        message += bytes;
        if (first & 0x80) return message;
    }
}

// Loopback TCP sockets that a process still holds (a closed one lingers without an owner)
// whose local or remote port is `port`: the agent's connections from its clients by its own
// port, its connections to a printer by the printer's.
std::size_t held_sockets(unsigned short port, Port side) {
    return static_cast<std::size_t>(std::ranges::count_if(tcp_sockets(), [&](const TcpSocket& socket) {
        return socket.held && socket.state != "0A" && (side == Port::Local ? socket.local_port : socket.remote_port) == port;
    }));
}

// Whether the agent has ended a channel that expects nothing from it.
bool ended(int fd) {
    pollfd polled{fd, POLLIN | POLLRDHUP, 0};
    return ::poll(&polled, 1, 0) > 0;
}

// The cap's worth of connections: a page's channel whose job holds the job lock, idle job
// channels, and a page's POST /print whose body ends just as a newcomer connects. The agent
// chooses the POST's connection to make room while it waits for the rest of the body; when the
// body completes before the agent acts on that choice, the label is printed. Whatever the
// timing, a label that is printed has its answer, and one whose connection is cut is not
// printed.
TEST(AgentConnections, AtTheCapEveryPrintedLabelIsAnswered) {
    constexpr std::size_t kCap = 256;  // the agent's default
    constexpr int kAttempts = 150;
    const auto time_limit = std::chrono::seconds(60);

    HoldingPrinter printer;
    RunningAgent agent;
    ASSERT_TRUE(agent.ready()) << agent.process().stderr_so_far();
    std::vector<int> channels;
    for (std::size_t i = 0; i + 1 < kCap; ++i) {
        channels.push_back(open_channel(agent.port()));
        ASSERT_GE(channels.back(), 0) << "channel " << i;
    }
    const int holder = channels.back();
    // Channels the agent closed to make room are opened again, and what the attempt left
    // behind has ended, before the next one.
    const auto settle = [&] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        std::size_t open = 0, to_printer = 0;
        while (std::chrono::steady_clock::now() < deadline) {
            for (int& channel : channels) {
                if (channel == holder || !ended(channel)) continue;
                ::close(channel);
                channel = open_channel(agent.port());
                if (channel < 0) return false;
            }
            open = held_sockets(agent.port(), Port::Local);
            to_printer = held_sockets(printer.port(), Port::Remote);
            if (open == channels.size() && to_printer == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ADD_FAILURE() << open << " connections open, " << to_printer << " to the printer";
        return false;
    };

    const std::string held_label(64 * 1024, 'H');  // far beyond the printer's receive buffer
    struct Attempt {
        std::string label;
        bool answered = false;
    };
    std::vector<Attempt> attempts;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kAttempts && std::chrono::steady_clock::now() - start < time_limit; ++i) {
        ASSERT_TRUE(settle()) << "attempt " << i << ": the agent did not settle";
        printer.hold_next();
        ASSERT_TRUE(send_text(holder, print_job(printer.port(), held_label)));
        ASSERT_TRUE(printer.wait_held(std::chrono::seconds(20)));

        Attempt attempt{.label = "page" + std::to_string(1000 + i)};
        const std::string body = print_job(printer.port(), attempt.label);
        const int page = connect_loopback(agent.port());
        ASSERT_GE(page, 0);
        ASSERT_TRUE(send_all(page, "POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + kPageOrigin +
                                       "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
                                       std::to_string(body.size()) + "\r\n\r\n" + body.substr(0, body.size() - 1)));
        // The end of the body and the newcomer, in turn one first and the other.
        int newcomer = -1;
        if (i % 2 == 0) {
            ASSERT_TRUE(send_all(page, body.substr(body.size() - 1)));
            newcomer = connect_loopback(agent.port());
        } else {
            newcomer = connect_loopback(agent.port());
            ASSERT_TRUE(send_all(page, body.substr(body.size() - 1)));
        }
        ASSERT_GE(newcomer, 0);
        printer.release();

        const std::string answer = receive_until_closed(page);
        ::close(page);
        attempt.answered =
            answer.starts_with("HTTP/1.1 200 OK\r\n") && answer.ends_with(R"({"completed":1,"total":1})");
        EXPECT_TRUE(attempt.answered || answer.empty()) << "attempt " << i << ": " << answer;
        send_all(newcomer, "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
        receive_until_closed(newcomer);
        ::close(newcomer);
        for (std::optional<std::string> event; (event = receive_message(holder));) {
            ASSERT_EQ(event->find(R"("type":"error")"), std::string::npos) << *event;
            if (event->find(R"("type":"done")") != std::string::npos) break;
        }
        attempts.push_back(std::move(attempt));
    }

    // The printer takes jobs in the order they come: once a last job has ended there, every
    // job of the attempts has.
    ASSERT_TRUE(settle());
    ASSERT_TRUE(send_text(holder, print_job(printer.port(), "last")));
    ASSERT_TRUE(printer.wait_for("last", std::chrono::seconds(20)));
    const std::vector<std::string> jobs = printer.jobs();
    std::size_t printed_unanswered = 0, answered = 0;
    for (const Attempt& attempt : attempts) {
        const bool printed = std::ranges::count(jobs, attempt.label) > 0;
        if (printed && !attempt.answered) ++printed_unanswered;
        if (attempt.answered) ++answered;
        EXPECT_EQ(printed, attempt.answered) << attempt.label;
    }
    EXPECT_EQ(printed_unanswered, 0u) << "of " << attempts.size() << " attempts";
    std::cout << attempts.size() << " attempts: " << answered << " answered, " << printed_unanswered
              << " printed without an answer\n";
    for (const int channel : channels) ::close(channel);
}


// One answer on a kept-alive connection: its status line and body; none when the agent ended
// the connection first.
std::optional<std::string> receive_answer(int fd) {
    std::string head, byte;
    while (!head.ends_with("\r\n\r\n")) {
        if (!receive_exactly(fd, 1, byte)) return std::nullopt;
        head += byte;
    }
    std::string lower = head;
    std::ranges::transform(lower, lower.begin(), [](unsigned char c) { return std::tolower(c); });
    std::size_t length = 0;
    if (const auto at = lower.find("\r\ncontent-length: "); at != std::string::npos) {
        length = std::stoul(head.substr(at + 18));
    }
    std::string body;
    if (!receive_exactly(fd, length, body)) return std::nullopt;
    return head.substr(0, head.find("\r\n")) + "\n" + body;
}

// The cap's worth of kept-alive connections, each idle after an answer. Round after round, a
// page sends a POST /print on the connection that has been idle longest, just as a newcomer
// connects (in turn one first, then the other), so the agent chooses that very connection to
// make room while its request arrives. Whatever the timing, each label the printer receives
// was answered 200, and each 200 stands for a label received: a connection whose request has
// begun is never cut.
TEST(AgentConnections, AtTheCapAConnectionWhoseRequestHasBegunIsNeverCut) {
    constexpr std::size_t kCap = 256;  // the agent's default
    constexpr int kRounds = 400;
    const auto time_limit = std::chrono::seconds(60);
    const std::string status =
        "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + kPageOrigin + "\r\n\r\n";

    HoldingPrinter printer;
    RunningAgent agent;
    ASSERT_TRUE(agent.ready()) << agent.process().stderr_so_far();
    std::deque<int> idle;  // the longest idle first
    for (std::size_t i = 0; i < kCap; ++i) {
        const int fd = connect_loopback(agent.port());
        ASSERT_GE(fd, 0) << "connection " << i;
        ASSERT_TRUE(send_all(fd, status));
        const auto answer = receive_answer(fd);
        ASSERT_TRUE(answer && answer->starts_with("HTTP/1.1 200 ")) << "connection " << i;
        idle.push_back(fd);
    }

    std::map<std::string, bool> answered;  // by label
    const auto start = std::chrono::steady_clock::now();
    for (int round = 0; round < kRounds && std::chrono::steady_clock::now() - start < time_limit; ++round) {
        // Connections the agent has ended to make room are let go.
        while (!idle.empty() && ended(idle.front())) {
            ::close(idle.front());
            idle.pop_front();
        }
        ASSERT_FALSE(idle.empty()) << "round " << round;
        const int page = idle.front();
        idle.pop_front();
        const std::string label = "round" + std::to_string(round);
        const std::string body = print_job(printer.port(), label);
        const std::string post = "POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: " + kPageOrigin +
                                 "\r\nContent-Type: application/json\r\nContent-Length: " +
                                 std::to_string(body.size()) + "\r\n\r\n" + body;
        int newcomer = -1;
        if (round % 2 == 0) {
            send_all(page, post);  // fails only when the agent has cut the connection already
            newcomer = connect_loopback(agent.port());
        } else {
            newcomer = connect_loopback(agent.port());
            send_all(page, post);
        }
        ASSERT_GE(newcomer, 0) << "round " << round;
        const auto answer = receive_answer(page);
        answered[label] = answer.has_value();
        if (answer) {
            EXPECT_EQ(*answer, "HTTP/1.1 200 OK\n" R"({"completed":1,"total":1})") << label;
            idle.push_back(page);
        } else {
            ::close(page);
        }
        idle.push_back(newcomer);
    }

    // The printer takes jobs in the order they come: once a last job has reached it, every
    // job of the rounds has.
    const auto last = http_request(agent.port(), "POST", "/print",
                                   {"Origin: " + kPageOrigin, "Content-Type: application/json"},
                                   print_job(printer.port(), "last"));
    ASSERT_TRUE(last.has_value());
    EXPECT_EQ(last->status, 200);
    ASSERT_TRUE(printer.wait_for("last", std::chrono::seconds(20)));
    const std::vector<std::string> jobs = printer.jobs();
    std::size_t printed_unanswered = 0, answered_unprinted = 0, unanswered = 0;
    for (const auto& [label, was_answered] : answered) {
        const bool printed = std::ranges::count(jobs, label) > 0;
        printed_unanswered += printed && !was_answered;
        answered_unprinted += was_answered && !printed;
        unanswered += !was_answered;
    }
    EXPECT_EQ(printed_unanswered, 0u) << "labels printed without an answer";
    EXPECT_EQ(answered_unprinted, 0u) << "labels answered but not printed";
    std::cout << answered.size() << " rounds: " << unanswered << " cut before their request was taken, "
              << printed_unanswered << " printed without an answer\n";
    for (const int fd : idle) ::close(fd);
}

}  // namespace
}  // namespace e2e
