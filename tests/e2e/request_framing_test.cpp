// The built agent against chunked requests whose framing never ends: a chunk line or a trailer
// field that goes on for as long as the client sends. Each is answered, and the agent holds
// no more than a small, fixed amount of it however much comes.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "agent_process.hpp"

namespace e2e {
namespace {

// The agent's resident anonymous memory in KiB (RssAnon of /proc/<pid>/status): its heap and
// stacks, where whatever it holds of a request lies, without the pages of its program files
// that a path run for the first time brings in. 0 when it cannot be read.
std::size_t resident_kib(pid_t pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("RssAnon:")) return std::stoul(line.substr(8));
    }
    return 0;
}

struct Flood {
    std::string answer;               // all the agent sent back
    std::size_t sent = 0;             // bytes written after the head
    std::size_t peak_growth_kib = 0;  // the most the agent's resident memory grew meanwhile
};

// Writes `head`, then `filler` over and over (at most `cap` bytes of it), and reads what the
// agent answers meanwhile, until the agent has ended the connection both ways or the cap is
// reached. The agent's resident memory is sampled at every mebibyte sent. The time guard only
// keeps a failing agent from hanging the test.
Flood flood(unsigned short port, pid_t pid, const std::string& head, char filler, std::size_t cap) {
    Flood result;
    const std::size_t baseline = resident_kib(pid);
    const int fd = connect_loopback(port);
    if (fd < 0) return result;
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    const std::string piece(64 * 1024, filler);
    std::size_t head_sent = 0, next_sample = 0;
    bool sending = true, reading = true;
    const auto guard = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sending || reading) && std::chrono::steady_clock::now() < guard) {
        pollfd ready{fd, static_cast<short>((reading ? POLLIN : 0) | (sending ? POLLOUT : 0)), 0};
        if (::poll(&ready, 1, 1000) < 0) break;
        if (reading && (ready.revents & (POLLIN | POLLHUP | POLLERR))) {
            char bytes[4096];
            const ssize_t n = ::recv(fd, bytes, sizeof bytes, 0);
            if (n > 0) result.answer.append(bytes, static_cast<std::size_t>(n));
            // The end of the answer: the agent may still read on, so the client sends on.
            if (n == 0) reading = false;
            if (n < 0 && errno != EAGAIN) reading = sending = false;
        }
        if (!sending || !(ready.revents & (POLLOUT | POLLERR))) continue;
        const std::string_view rest =
            head_sent < head.size() ? std::string_view(head).substr(head_sent)
                                    : std::string_view(piece).substr(0, std::min(piece.size(), cap - result.sent));
        const ssize_t n = ::send(fd, rest.data(), rest.size(), MSG_NOSIGNAL);
        if (n < 0) {
            if (errno != EAGAIN) sending = false;  // the agent takes no more
            continue;
        }
        if (head_sent < head.size()) {
            head_sent += static_cast<std::size_t>(n);
        } else {
            result.sent += static_cast<std::size_t>(n);
        }
        if (result.sent >= next_sample) {
            const std::size_t now = resident_kib(pid);
            result.peak_growth_kib = std::max(result.peak_growth_kib, now - std::min(baseline, now));
            next_sample += 1024 * 1024;
        }
        if (result.sent >= cap) {
            sending = false;
            ::shutdown(fd, SHUT_WR);
        }
    }
    ::close(fd);
    return result;
}

TEST(AgentRequestFraming, EndlessChunkFramingIsAnsweredAndHeldToABound) {
    struct Case {
        const char* name;
        std::string start;  // what comes after the head, before the endless part
    };
    const Case cases[] = {
        {"an endless chunk extension", "2;name="},
        {"an endless trailer field", "2\r\n{}\r\n0\r\nX-Trailer: "},
    };
    const unsigned short port = free_port();
    Sandbox sandbox;
    AgentProcess agent({"--no-tray", "--port", std::to_string(port)}, sandbox.environment());
    ASSERT_TRUE(wait_for_listener(port, agent)) << agent.stderr_so_far();
    // Far more than the agent ever reads of a refused request; before its answer the agent
    // must hold no more of the framing than a head.
    constexpr std::size_t kCap = 64 * 1024 * 1024;
    // A few MiB: what the agent's allocator may keep back of each refused request's own
    // allocations (a sanitizer's allocator keeps freed blocks a while).
    constexpr std::size_t kGrowthBoundKib = 8 * 1024;
    const std::string head =
        "POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\n\r\n";
    // The first refusal brings in what the agent keeps for every later one (allocator pools,
    // its log); only growth beyond that counts.
    flood(port, agent.pid(), head + cases[0].start, 'a', 1024 * 1024);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Flood sent = flood(port, agent.pid(), head + c.start, 'a', kCap);
        EXPECT_TRUE(sent.answer.starts_with("HTTP/1.1 413 Payload Too Large\r\n")) << sent.answer.substr(0, 200);
        EXPECT_TRUE(sent.answer.ends_with("\r\n\r\nFailed to buffer the request body: length limit exceeded"))
            << sent.answer;
        EXPECT_LE(sent.peak_growth_kib, kGrowthBoundKib) << "after " << sent.sent << " bytes";
        std::printf("%s: %zu bytes sent, resident memory grew by at most %zu KiB\n", c.name, sent.sent,
                    sent.peak_growth_kib);
    }
    // The agent serves on.
    const auto after = http_request(port, "GET", "/status");
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->status, 200);
}

}  // namespace
}  // namespace e2e
