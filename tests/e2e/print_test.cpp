// Printing through the built agent: a web page's POST /print reaches a network printer.
#include <sys/socket.h>
#include <unistd.h>

#include <future>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "agent_process.hpp"

namespace e2e {
namespace {

// A raw TCP printer on a loopback port that takes one job: everything sent until the sender
// closes its side.
class OneJobPrinter {
public:
    // The listener is made before the port is read because listener_ is declared ahead of port_,
    // and members are built in that order; a port of 0 marks a failed listen.
    OneJobPrinter() : listener_(::socket(AF_INET, SOCK_STREAM, 0)), port_(listen_on_loopback(listener_)) {
        if (port_ == 0) ADD_FAILURE() << "printer could not listen";
        // The job is read on its own thread so the agent can send while the test waits; if accept
        // fails, as it does after the destructor's shutdown, the job is empty.
        job_ = std::async(std::launch::async, [this] {
            std::string received;
            const int peer = ::accept(listener_, nullptr, nullptr);
            if (peer < 0) return received;
            char chunk[4096];
            // Reading stops when recv returns 0, when the agent closes its side, or on an error.
            for (ssize_t n; (n = ::recv(peer, chunk, sizeof chunk, 0)) > 0;) {
                received.append(chunk, static_cast<std::size_t>(n));
            }
            ::close(peer);
            return received;
        });
    }

    ~OneJobPrinter() {
        ::shutdown(listener_, SHUT_RDWR);  // wakes the accept when no job came
        // Waiting here keeps the thread from using the listener after it is closed; after job()
        // the future is no longer valid and nothing is waited for.
        if (job_.valid()) job_.wait();
        ::close(listener_);
    }

    unsigned short port() const { return port_; }
    // Blocks until the agent has closed the connection; call it only once, since get empties the
    // future.
    std::string job() { return job_.get(); }

private:
    int listener_;
    unsigned short port_ = 0;
    std::future<std::string> job_;
};

TEST(Print, FireAndForgetJobReachesANetworkPrinter) {
    Sandbox sandbox;
    OneJobPrinter printer;
    const unsigned short port = free_port();
    AgentProcess agent({"--no-tray", "--port", std::to_string(port)}, sandbox.environment());
    ASSERT_TRUE(wait_for_listener(port, agent)) << agent.stderr_so_far();

    const std::string job = R"({"protocol":"raw","handshake":"fire_and_forget",)"
                            R"("transport":{"type":"network","host":"127.0.0.1","port":)" +
                            std::to_string(printer.port()) + R"(},"labels":[{"index":0,"data_base64":"XlhBXlha"}]})";
    // The Origin header is what the answer must echo back in access-control-allow-origin.
    const auto answer =
        http_request(port, "POST", "/print", {"Content-Type: application/json", "Origin: http://localhost:5173"}, job);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(answer->status, 200);
    EXPECT_EQ(answer->body, R"({"completed":1,"total":1})");
    EXPECT_EQ(answer->header("access-control-allow-origin"), "http://localhost:5173");
    EXPECT_EQ(answer->header("x-parvello-version"), PARVELLO_VERSION);
    EXPECT_EQ(printer.job(), "^XA^XZ");
}

}  // namespace
}  // namespace e2e
