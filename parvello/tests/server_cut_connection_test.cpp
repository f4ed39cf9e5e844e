// A connection that the registry cuts to make room while it waits on its client carries out
// nothing of what that wait still brings: the read may complete between the cut and the
// task's next step, and its request could then never be answered. The connection's thread is
// run by hand, so the cut is placed exactly there.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>
#include <boost/asio/write.hpp>
#include <gtest/gtest.h>

#include "server/connection.hpp"
#include "server/connection_registry.hpp"
#include "server/router.hpp"
#include "server/routes.hpp"

namespace parvello {
namespace {

using tcp = asio::ip::tcp;

// Requests the routes below carried out.
int carried_out = 0;

// GET /take: carried out as soon as the head has come.
asio::awaitable<Response> take_head(Request&, HandlerContext) {
    ++carried_out;
    co_return empty_response(Status::Ok);
}

// POST /take: carried out once its whole body has been read.
asio::awaitable<Response> take_body(Request& request, HandlerContext) {
    const auto body = co_await request.read_body(1024);
    if (!body) co_return empty_response(Status::BadRequest);
    ++carried_out;
    co_return empty_response(Status::Ok);
}

// One connection thread that only runs when the test polls it, with a registry of one place
// whose shutdowns are posted onto that thread.
class HandRunServer {
public:
    HandRunServer()
        : router_(std::make_shared<const Router>(
              std::vector<Route>{{Method::Get, "/take", take_head},
                                 {Method::Post, "/take", take_body},
                                 {Method::Get, "/ws", ws_upgrade}},
              std::vector<Layer>{}, HandlerContext{AppState(0, true), pool_.get_executor()})) {}
    ~HandRunServer() { pool_.join(); }

    // Opens a client connection and starts serving it, as the listener does.
    tcp::socket connect() {
        tcp::socket client(client_io_);
        client.connect(acceptor_.local_endpoint());
        client.non_blocking(true);
        auto slot = registry_.admit(0, [this](std::function<void()> f) { asio::post(io_, std::move(f)); });
        EXPECT_TRUE(slot);
        asio::co_spawn(io_,
                       serve_connection(Connection{beast::tcp_stream(acceptor_.accept()), {}, {}, std::move(*slot)},
                                        router_),
                       asio::detached);
        return client;
    }

    // Runs the thread until nothing more is ready: whatever the client sent has been taken in
    // and the connection waits on its client again, or has ended.
    void settle() {
        io_.restart();
        while (io_.poll() > 0) {}
    }

    // Runs the thread until the connection's task, and all it started, has ended; false if
    // that does not happen within a bound far beyond any wait of a healthy run.
    bool run_to_end() {
        io_.restart();
        io_.run_for(std::chrono::seconds(20));
        return io_.stopped();
    }

    bool cut_longest_waiting() { return registry_.shut_down_longest_waiting(); }

    // Takes what has come for the client; whether the connection has ended.
    static bool ended(tcp::socket& client, std::string& received) {
        char bytes[4096];
        for (;;) {
            beast::error_code error;
            const std::size_t n = client.read_some(asio::buffer(bytes), error);
            received.append(bytes, n);
            if (error == asio::error::would_block) return false;
            if (error) return true;
        }
    }

private:
    asio::io_context io_;         // the connection's thread
    asio::io_context client_io_;  // never run: the client's socket is used synchronously
    asio::thread_pool pool_{1};
    tcp::acceptor acceptor_{io_, {asio::ip::address_v4::loopback(), 0}};
    ConnectionRegistry registry_{1};
    std::shared_ptr<const Router> router_;
};

// A masked text frame, as a client sends it (up to 64 KiB).
std::string masked_text(const std::string& text) {
    std::string frame{'\x81'};
    if (text.size() < 126) {
        frame += static_cast<char>(0x80 | text.size());
    } else {
        frame += {static_cast<char>(0x80 | 126), static_cast<char>(text.size() >> 8), static_cast<char>(text.size())};
    }
    frame.append(4, '\0');  // a mask of zeros leaves the payload as it is
    return frame + text;
}

// A network printer that is never served: a job that reaches it is a connection waiting in
// its listener's queue.
class UnservedPrinter {
public:
    UnservedPrinter() { listener_.non_blocking(true); }
    std::uint16_t port() const { return listener_.local_endpoint().port(); }
    bool reached() {
        beast::error_code error;
        tcp::socket job = listener_.accept(error);
        return !error;
    }

private:
    asio::io_context io_;
    tcp::acceptor listener_{io_, {asio::ip::address_v4::loopback(), 0}};
};

TEST(CutConnection, WhatTheLastWaitBringsAfterTheCutIsNotCarriedOut) {
    struct Case {
        const char* name;
        std::string before_cut;  // what the client has sent when the connection is chosen
        std::string after_cut;   // what comes between the cut and the task's next step
        const char* answers_before_cut;
    };
    const std::string upgrade =
        "GET /ws HTTP/1.1\r\nHost: 127.0.0.1\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
        "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Version: 13\r\n\r\n";
    UnservedPrinter printer;
    const std::string job = R"({"protocol":"raw","handshake":"fire_and_forget",)"
                            R"("transport":{"type":"network","host":"127.0.0.1","port":)" +
                            std::to_string(printer.port()) + R"(},"labels":[{"index":0,"data_base64":"aGk="}]})";
    const Case cases[] = {
        {"a request head", "", "GET /take HTTP/1.1\r\nHost: x\r\n\r\n", ""},
        {"the rest of a body", "POST /take HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhel", "lo", ""},
        {"a job channel's message", upgrade, masked_text(job), "HTTP/1.1 101 "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        carried_out = 0;
        HandRunServer server;
        tcp::socket client = server.connect();
        asio::write(client, asio::buffer(c.before_cut));
        server.settle();
        std::string received;
        ASSERT_FALSE(HandRunServer::ended(client, received));
        EXPECT_TRUE(received.starts_with(c.answers_before_cut)) << received;
        received.clear();

        ASSERT_TRUE(server.cut_longest_waiting());
        asio::write(client, asio::buffer(c.after_cut));
        ASSERT_TRUE(server.run_to_end());
        EXPECT_TRUE(HandRunServer::ended(client, received));
        EXPECT_EQ(carried_out, 0);
        EXPECT_FALSE(printer.reached()) << "the job was run";
        EXPECT_EQ(received, "") << "an answer or event went out";
    }
}

}  // namespace
}  // namespace parvello
