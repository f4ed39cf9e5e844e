// Requests whose framing the server cannot take: a head the parser refuses, a head without
// exactly the one Host it must name, a transfer coding other than "chunked" or any in HTTP/1.0,
// chunk lines ended by a bare LF, and a head over the limit. Each is answered with its reason
// and the connection closed, so no byte behind the refused part is ever taken for a request of
// its own.
#include <sys/ioctl.h>

#include <string>

#include <gtest/gtest.h>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/flat_buffer.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/read.hpp>

#include "parvello/product.hpp"
#include "server_fixture.hpp"

namespace parvello {
namespace {

using namespace test;

using MalformedRequests = AgentServer;

// What a client would smuggle behind a request whose end the server misread.
const std::string kSmuggled = "GET /status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";

// How many bytes the server has still to read of what came to its end of the connection.
int unread_by_server(std::uint16_t server_port, Client& client) {
    const int fd = server_end(server_port, client.socket().local_endpoint().port());
    int unread = -1;
    if (fd >= 0) ::ioctl(fd, FIONREAD, &unread);
    return unread;
}

TEST_F(MalformedRequests, AreAnswered400WithTheReasonAndClosed) {
    struct Case {
        const char* name;
        std::string head;  // the request's head, without its blank line
        std::string reason;
        bool origin_read = true;        // the Origin came before the fault, so the page may read the answer
        std::string after = kSmuggled;  // what follows the head's blank line
        std::string later = {};         // sent once the server has read all before it
    };
    const std::string post =
        "POST /print HTTP/1.1\r\nHost: 127.0.0.1\r\nOrigin: http://localhost:5173\r\n"
        "Content-Type: application/json\r\n";
    const std::string chunked = post + "Transfer-Encoding: chunked";
    const std::string unsupported_coding = "Transfer-Encoding other than chunked is not supported";
    const std::string bare_line_feed = "Failed to buffer the request body: bad line ending";
    const Case cases[] = {
        {"a request line without a version", "GET /status\r\nOrigin: http://localhost:5173",
         "malformed request head: bad target", false},
        {"a method of bad characters", "G(T /status HTTP/1.1\r\nOrigin: http://localhost:5173",
         "malformed request head: bad method", false},
        {"a field without a colon", "GET /status HTTP/1.1\r\nOrigin: http://localhost:5173\r\nHost 127.0.0.1",
         "malformed request head: bad field"},
        {"two different lengths", post + "Content-Length: 3\r\nContent-Length: 4",
         "malformed request head: multiple Content-Length"},
        {"a length and chunks", post + "Content-Length: 3\r\nTransfer-Encoding: chunked",
         "malformed request head: bad Transfer-Encoding"},
        {"a length that is no number", post + "Content-Length: 3x", "malformed request head: bad Content-Length"},
        {"identity coding", post + "Transfer-Encoding: identity",
         "Transfer-Encoding other than chunked is not supported"},
        {"chunked not last", post + "Transfer-Encoding: chunked, gzip",
         "Transfer-Encoding other than chunked is not supported"},
        {"identity with a length", post + "Transfer-Encoding: identity\r\nContent-Length: 3",
         "Transfer-Encoding other than chunked is not supported"},
        // A coding in front of "chunked" would be left undone, the body read as if it had none.
        {"gzip then chunked", post + "Transfer-Encoding: gzip, chunked", unsupported_coding},
        {"identity then chunked", post + "Transfer-Encoding: identity, chunked", unsupported_coding},
        {"chunked in two fields", post + "Transfer-Encoding: gzip\r\nTransfer-Encoding: chunked", unsupported_coding},
        {"chunked twice", post + "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked",
         "malformed request head: bad Transfer-Encoding"},
        {"HTTP/1.1 without Host", "GET /status HTTP/1.1\r\nOrigin: http://localhost:5173",
         "malformed request head: missing Host"},
        {"two equal Hosts",
         "GET /status HTTP/1.1\r\nOrigin: http://localhost:5173\r\nHost: 127.0.0.1\r\nHost: 127.0.0.1",
         "malformed request head: multiple Host"},
        {"two Hosts in HTTP/1.0",
         "GET /status HTTP/1.0\r\nOrigin: http://localhost:5173\r\nHost: 127.0.0.1\r\nHost: localhost",
         "malformed request head: multiple Host"},
        // The server looks for CRLF at the end of each chunk line; it must not wait for one that
        // never comes. (A CRLF further on makes the parser refuse the line on its own.)
        {"chunk lines ended by LF", chunked, bare_line_feed, true, "2\n{}\n0\n\n"},
        {"the last chunk ended by LF", chunked, bare_line_feed, true, "2\r\n{}\r\n0\n\n"},
        {"a trailer ended by LF", chunked, bare_line_feed, true, "2\r\n{}\r\n0\r\nX-Trailer: 1\n\n"},
        // The same lines with a CRLF further on, whether it comes with them or later.
        {"a chunk line ended by LF, the rest with it", chunked, bare_line_feed, true, "2\n{}\r\n0\r\n\r\n" + kSmuggled},
        {"a chunk line ended by LF, the rest later", chunked, bare_line_feed, true, "2\n",
         "{}\r\n0\r\n\r\n" + kSmuggled},
        {"chunk data ended by LF, the rest with it", chunked, bare_line_feed, true, "2\r\n{}\n0\r\n\r\n" + kSmuggled},
        {"chunk data ended by LF, the rest later", chunked, bare_line_feed, true, "2\r\n{}\n", "0\r\n\r\n" + kSmuggled},
        {"the last chunk ended by LF, the rest with it", chunked, bare_line_feed, true,
         "2\r\n{}\r\n0\n\r\n\r\n" + kSmuggled},
        {"a trailer ended by LF, the rest with it", chunked, bare_line_feed, true,
         "2\r\n{}\r\n0\r\nX-Trailer: 1\nX-Other: 2\r\n\r\n" + kSmuggled},
        {"a trailer ended by LF, the rest later", chunked, bare_line_feed, true, "2\r\n{}\r\n0\r\nX-Trailer: 1\n",
         "X-Other: 2\r\n\r\n" + kSmuggled},
        // An HTTP/1.0 recipient may not know chunks, so its framing cannot be trusted, whatever
        // the client asks of the connection.
        {"HTTP/1.0 with chunks, kept alive",
         "POST /print HTTP/1.0\r\nHost: 127.0.0.1\r\nOrigin: http://localhost:5173\r\n"
         "Content-Type: application/json\r\nConnection: keep-alive\r\nTransfer-Encoding: chunked",
         "malformed request head: Transfer-Encoding in HTTP/1.0", true, "2\r\n{}\r\n0\r\n\r\n" + kSmuggled},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Client client(port());
        client.send(c.head + "\r\n\r\n" + c.after);
        if (!c.later.empty()) {
            ASSERT_TRUE(eventually([&] { return unread_by_server(port(), client) == 0; }));
            client.send(c.later);
        }
        beast::error_code error;
        http::response_parser<http::string_body> parser;
        beast::flat_buffer buffer;
        http::read(client.socket(), buffer, parser, error);
        ASSERT_FALSE(error) << error.message();
        const auto& answer = parser.get();
        EXPECT_EQ(answer.result(), http::status::bad_request);
        EXPECT_EQ(answer.body(), c.reason);
        EXPECT_EQ(answer[http::field::content_type], "text/plain; charset=utf-8");
        EXPECT_EQ(answer[http::field::connection], "close");
        EXPECT_EQ(answer["x-parvello-version"], kVersion);
        EXPECT_EQ(answer["access-control-allow-origin"], c.origin_read ? "http://localhost:5173" : "");
        // The bytes behind the head were never served as a request.
        EXPECT_EQ(client.read_to_end(), "");
    }
}

// A head of `size` bytes, its request line and final blank line included, with a request line
// of about `line` bytes: a long query, then a Cookie field that makes up the rest.
std::string head_of_size(std::size_t size, std::size_t line) {
    const std::string request_line = "GET /status?pad=" + std::string(line, 'q') + " HTTP/1.1\r\n";
    const std::string fields = "Host: 127.0.0.1\r\nOrigin: http://localhost:5173\r\nCookie: c=";
    const std::size_t used = request_line.size() + fields.size() + std::string_view("\r\n\r\n").size();
    return request_line + fields + std::string(size - used, 'c') + "\r\n\r\n";
}

// The head limit holds for the whole head, request line included, whether the head comes in
// one read or in many: the limit itself is served, one byte more is answered 431.
TEST_F(MalformedRequests, TheHeadLimitIsExactForTheWholeHead) {
    constexpr std::size_t kLimit = 64 * 1024;
    struct Case {
        const char* name;
        std::size_t size;
        std::size_t line;
        http::status status;
    };
    const Case cases[] = {
        {"the limit", kLimit, 1000, http::status::ok},
        {"one byte over", kLimit + 1, 1000, http::status::request_header_fields_too_large},
        {"the limit, half of it the request line", kLimit, kLimit / 2, http::status::ok},
        {"one byte over, half of it the request line", kLimit + 1, kLimit / 2,
         http::status::request_header_fields_too_large},
        {"a request line and fields each under the limit", kLimit + kLimit / 2, kLimit / 2 + 1000,
         http::status::request_header_fields_too_large},
    };
    for (const auto& c : cases) {
        for (const std::size_t piece : {kLimit * 2, std::size_t{1000}, std::size_t{16 * 1024}}) {
            SCOPED_TRACE(std::string(c.name) + ", in pieces of " + std::to_string(piece));
            const std::string head = head_of_size(c.size, c.line);
            ASSERT_EQ(head.size(), c.size);
            Client client(port());
            // Each piece is read by the server before the next is sent, so it parses the head
            // across as many reads as there are pieces.
            for (std::size_t at = 0; at < head.size(); at += piece) {
                client.send(std::string_view(head).substr(at, piece));
                if (at + piece < head.size()) {
                    ASSERT_TRUE(eventually([&] { return unread_by_server(port(), client) == 0; }));
                }
            }
            const auto answer = client.read_response();
            EXPECT_EQ(answer.result(), c.status);
            if (c.status != http::status::ok) {
                EXPECT_EQ(answer.body(), "request head larger than 65536 bytes");
                EXPECT_EQ(answer[http::field::connection], "close");
            }
        }
    }
}

}  // namespace
}  // namespace parvello
