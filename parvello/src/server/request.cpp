#include <algorithm>
#include <cctype>
#include <optional>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core/read_size.hpp>
#include <boost/beast/core/string.hpp>
#include <boost/beast/http/error.hpp>

#include "server/as_tuple.hpp"
#include "server/budget_gate.hpp"
#include "server/http_connection.hpp"

namespace parvello {

namespace {

// The scheme of an absolute-form target, in any letter case, with its "://".
std::size_t scheme_length(std::string_view target) {
    for (const std::string_view scheme : {std::string_view("http://"), std::string_view("https://")}) {
        if (target.size() >= scheme.size() && beast::iequals(target.substr(0, scheme.size()), scheme)) {
            return scheme.size();
        }
    }
    return 0;
}

bool expects_continue(const http::request_header<>& header) {
    return header.version() >= 11 && beast::iequals(header[http::field::expect], "100-continue");
}

BodyError body_error(const beast::error_code& error) {
    const auto kind = error == http::error::body_limit ? BodyError::Kind::TooLarge : BodyError::Kind::Unreadable;
    return BodyError{kind, error.message()};
}

// The body of a request that declares its length (already checked against the limit).
asio::awaitable<std::expected<std::string, beast::error_code>> read_sized_body(IncomingRequest& incoming,
                                                                               std::size_t length) {
    Connection& connection = incoming.connection;
    std::string body;
    const auto buffered = connection.buffer.data();
    const std::size_t have = std::min(length, buffered.size());
    // Every byte is overwritten below, by what is buffered and then by the socket.
    body.resize_and_overwrite(length, [&](char* bytes, std::size_t) {
        asio::buffer_copy(asio::buffer(bytes, have), buffered);
        return length;
    });
    connection.buffer.consume(have);
    auto waiting = connection.slot.waiting_on_client();
    // A body may take as long as it keeps coming; one that brings nothing for the stall limit
    // ends the connection.
    for (std::size_t filled = have; filled < length;) {
        connection.stream.expires_after(connection.limits.stall);
        auto [ec, n] =
            co_await connection.stream.async_read_some(asio::buffer(body.data() + filled, length - filled), kTuple);
        filled += n;
        if (ec) {
            connection.stream.expires_never();
            // Cut short, as Beast's parser says it.
            if (ec == asio::error::eof) ec = http::error::partial_message;
            co_return std::unexpected(ec);
        }
    }
    connection.stream.expires_never();
    incoming.body_read = true;
    co_return body;
}

using BodyParser = http::request_parser<http::string_body>;

// Whether the bytes a chunked body's parser waits in front of hold a line ended by a bare LF.
// The parser looks for CRLF alone and would wait for it until the stall limit. Those bytes are
// chunk lines and trailer fields only (the parser takes chunk data as it comes), where every LF
// must follow a CR; `from` is where the previous look ended, so no byte is looked at twice.
bool has_bare_line_feed(std::string_view pending, std::size_t from) {
    for (std::size_t at = pending.find('\n', from); at != std::string_view::npos; at = pending.find('\n', at + 1)) {
        if (at == 0 || pending[at - 1] != '\r') return true;
    }
    return false;
}

// Whether the framing the parser refused, at the front of `pending`, holds a line ended by a
// bare LF. The parser ends a line at CRLF only: when one comes further on, it takes the line
// with all up to it for one line and refuses that for some other reason (a bad chunk extension,
// a bad trailer value). The refused framing is the CRLF after the previous chunk's data, then
// the chunk line up to its CRLF; for the last chunk, its trailer fields up to the blank line too.
bool refused_line_ends_bare(std::string_view pending) {
    std::string_view framing = pending;
    if (framing.starts_with("\r\n")) framing.remove_prefix(2);
    const std::size_t zeros = framing.find_first_not_of('0');
    const bool last_chunk =
        zeros > 0 && (zeros == std::string_view::npos || !std::isxdigit(static_cast<unsigned char>(framing[zeros])));
    return has_bare_line_feed(framing.substr(0, framing.find(last_chunk ? "\r\n\r\n" : "\r\n")), 0);
}

// Feeds the parser what the buffer holds until it needs more; returns how many bytes it took.
// A refusal of a line ended by a bare LF is told as that, as when the line's end is still awaited.
std::expected<std::size_t, beast::error_code> parse_buffered_chunks(BodyParser& parser, beast::flat_buffer& buffer) {
    std::size_t taken = 0;
    while (!parser.is_done()) {
        beast::error_code ec;
        const std::size_t used = parser.put(buffer.data(), ec);
        buffer.consume(used);
        taken += used;
        if (ec == http::error::need_more || (!ec && used == 0)) break;
        if (ec) {
            const auto data = buffer.data();
            if (refused_line_ends_bare(std::string_view(static_cast<const char*>(data.data()), data.size()))) {
                ec = http::error::bad_line_ending;
            }
            return std::unexpected(ec);
        }
    }
    return taken;
}

// A chunked body. The parser holds its data to the route's limit; everything else of it (the
// chunk lines with their extensions, the line ends around the data, the trailer fields) is held
// to the head limit all together, so no part of the request can grow the connection's buffer
// without bound. More of it is refused as too large, a line ended by a bare LF as malformed.
asio::awaitable<std::expected<void, beast::error_code>> read_chunked_body(IncomingRequest& incoming,
                                                                          BodyParser& parser) {
    Connection& connection = incoming.connection;
    std::size_t taken = 0;    // data and framing the parser has taken
    std::size_t checked = 0;  // waiting bytes already looked at for a bare LF
    auto waiting = connection.slot.waiting_on_client();
    for (;;) {
        const auto parsed = parse_buffered_chunks(parser, connection.buffer);
        if (!parsed) co_return std::unexpected(parsed.error());
        taken += *parsed;
        if (*parsed > 0) checked = 0;
        // Once the body is done, what the buffer holds is the next request's.
        const auto data = connection.buffer.data();
        const std::string_view pending = parser.is_done()
                                             ? std::string_view()
                                             : std::string_view(static_cast<const char*>(data.data()), data.size());
        if (taken - parser.get().body().size() + pending.size() > connection.limits.max_head_bytes) {
            co_return std::unexpected(make_error_code(http::error::body_limit));
        }
        if (parser.is_done()) co_return std::expected<void, beast::error_code>{};
        if (has_bare_line_feed(pending, checked)) {
            co_return std::unexpected(make_error_code(http::error::bad_line_ending));
        }
        checked = pending.size();

        constexpr std::size_t kRead = 64 * 1024;
        connection.stream.expires_after(connection.limits.stall);
        auto [ec, n] = co_await connection.stream.async_read_some(
            connection.buffer.prepare(beast::read_size(connection.buffer, kRead)), kTuple);
        connection.stream.expires_never();
        connection.buffer.commit(n);
        if (ec == asio::error::eof) ec = http::error::partial_message;
        if (ec) co_return std::unexpected(ec);
    }
}

// A job body's place in the job budget: it waits there before it is read, then holds its bytes.
struct BodyCharge {
    JobBudget& budget;
    JobCharge& charge;
};

asio::awaitable<std::expected<std::string, beast::error_code>> read_whole_body(IncomingRequest& incoming,
                                                                               std::size_t limit,
                                                                               BodyCharge* job = nullptr) {
    if (incoming.body_parser) co_return std::unexpected(make_error_code(http::error::stale_parser));
    const auto declared = incoming.header_parser.content_length();
    auto& parser = incoming.body_parser.emplace(std::move(incoming.header_parser));
    // A declared length is checked here: the header parser let every length through.
    if (declared && *declared > limit) co_return std::unexpected(make_error_code(http::error::body_limit));
    parser.body_limit(limit);
    Connection& connection = incoming.connection;
    // One wait on the client from the budget's line to the body's end: a connection chosen to
    // make room while it waits in line is still cut when the shutdown finds it reading.
    std::optional<ConnectionSlot::Waiting> waiting;
    if (job) {
        waiting.emplace(connection.slot);
        // Before the client is told to send: it waits with its body meanwhile.
        const std::size_t length = declared && !parser.chunked() ? static_cast<std::size_t>(*declared) : limit;
        auto entered = co_await wait_for_budget(job->budget, job_claim(length), connection.slot, connection.stream);
        if (!entered) co_return std::unexpected(make_error_code(asio::error::connection_aborted));
        job->charge = std::move(*entered);
    }
    if (!parser.is_done()) {
        if (expects_continue(parser.get())) {
            static constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
            connection.stream.expires_after(connection.limits.send);
            auto [ec, n] = co_await asio::async_write(connection.stream, asio::buffer(kContinue), kTuple);
            connection.stream.expires_never();
            if (ec) co_return std::unexpected(ec);
        }
        // A body of declared length goes from the socket straight into a string of its size,
        // in reads as large as the socket gives: through the parser it would be read into the
        // connection's buffer some hundred bytes at a time and copied from there.
        if (declared && !parser.chunked()) co_return co_await read_sized_body(incoming, *declared);
        if (auto read = co_await read_chunked_body(incoming, parser); !read) co_return std::unexpected(read.error());
    }
    co_return std::move(parser.get().body());
}

}  // namespace

Method Request::method() const noexcept {
    switch (incoming_.header().method()) {
        case http::verb::get:
            return Method::Get;
        case http::verb::head:
            return Method::Head;
        case http::verb::post:
            return Method::Post;
        case http::verb::options:
            return Method::Options;
        default:
            return Method::Other;
    }
}

std::string_view Request::method_name() const noexcept { return incoming_.header().method_string(); }

unsigned Request::version() const noexcept { return incoming_.header().version(); }

std::string_view Request::target() const noexcept { return incoming_.header().target(); }

std::optional<std::string_view> Request::target_authority() const noexcept {
    const std::string_view t = target();
    const std::size_t scheme = scheme_length(t);
    if (scheme == 0) return std::nullopt;
    const std::string_view rest = t.substr(scheme);
    return rest.substr(0, rest.find_first_of("/?"));
}

std::string_view Request::path() const noexcept {
    std::string_view t = target();
    if (const auto authority = target_authority()) {
        t.remove_prefix(static_cast<std::size_t>(authority->data() + authority->size() - t.data()));
        // "http://127.0.0.1" and "http://127.0.0.1?x" name the root.
        if (t.empty() || t.front() == '?') return "/";
    }
    return t.substr(0, t.find('?'));
}

std::optional<std::string_view> Request::field(std::string_view name) const noexcept {
    const auto& header = incoming_.header();
    const auto found = header.find(name);
    if (found == header.end()) return std::nullopt;
    return found->value();
}

std::size_t Request::field_count(std::string_view name) const noexcept { return incoming_.header().count(name); }

bool Request::every_field(std::string_view name, bool (*accept)(std::string_view)) const {
    const auto [first, last] = incoming_.header().equal_range(name);
    return std::all_of(first, last, [accept](const auto& field) { return accept(field.value()); });
}

bool Request::keep_alive() const noexcept {
    return incoming_.body_parser ? incoming_.body_parser->keep_alive() : incoming_.header_parser.keep_alive();
}

bool Request::body_unread() const noexcept {
    if (incoming_.body_read) return false;
    return incoming_.body_parser ? !incoming_.body_parser->is_done() : !incoming_.header_parser.is_done();
}

namespace {

asio::awaitable<std::expected<std::string, BodyError>> read_body_charged(IncomingRequest& incoming, std::size_t limit,
                                                                         BodyCharge* job) {
    auto body = co_await read_whole_body(incoming, limit, job);
    // Cut to make room while it waited: a body that came whole all the same is not taken, as
    // its answer could not be sent.
    if (body && incoming.connection.slot.cut()) {
        body = std::unexpected(make_error_code(asio::error::connection_aborted));
    }
    if (!body) co_return std::unexpected(body_error(body.error()));
    co_return std::move(*body);
}

}  // namespace

asio::awaitable<std::expected<std::string, BodyError>> Request::read_body(std::size_t limit) {
    return read_body_charged(incoming_, limit, nullptr);
}

asio::awaitable<std::expected<std::string, BodyError>> Request::read_body(std::size_t limit, JobBudget& budget,
                                                                          JobCharge& charge) {
    BodyCharge job{budget, charge};
    co_return co_await read_body_charged(incoming_, limit, &job);
}

}  // namespace parvello
