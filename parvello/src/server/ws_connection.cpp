#include "server/ws.hpp"

#include <algorithm>
#include <memory>
#include <string>
#include <tuple>
#include <utility>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/buffer.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core/buffers_to_string.hpp>
#include <boost/beast/http/parser.hpp>
#include <boost/beast/http/write.hpp>

#include "server/as_tuple.hpp"
#include "server/blocking.hpp"
#include "server/budget_gate.hpp"
#include "server/wait_limit.hpp"
#include "server/ws_message_buffer.hpp"

namespace parvello {

namespace {

namespace websocket = beast::websocket;

// Puts the layers' headers (CORS, version) on the WebSocket library's answer to the upgrade;
// a refusal of its own is plain text like every other refusal of the agent.
auto with_headers_of(HeaderFields fields) {
    return [fields = std::move(fields)](websocket::response_type& response) {
        for (const auto& field : fields) response.set(field.name, field.value);
        if (response.result() != http::status::switching_protocols) {
            response.set(http::field::content_type, "text/plain; charset=utf-8");
        }
    };
}

// Sends what the WebSocket library wrote while it accepted the upgrade (kept by the stream),
// without the Server header that it adds to every answer and that no other answer of the
// agent carries. Bounded like every other send to the client.
asio::awaitable<bool> send_kept_answer(WsFrameStream& frames, std::chrono::milliseconds limit) {
    const std::string kept = frames.take_kept();
    auto& tcp = frames.next_layer();
    std::size_t at = 0;
    while (at < kept.size()) {
        http::response_parser<http::string_body> parser;
        parser.eager(true);
        beast::error_code error;
        at += parser.put(asio::buffer(kept.data() + at, kept.size() - at), error);
        if (error || !parser.is_done()) co_return false;
        HttpResponse answer = parser.release();
        answer.erase(http::field::server);
        tcp.expires_after(limit);
        auto [written_error, written] = co_await http::async_write(tcp, answer, kTuple);
        tcp.expires_never();
        if (written_error) co_return false;
    }
    co_return true;
}

asio::awaitable<void> accept_and_serve(TakenConnection taken, HeaderFields layer_fields, HandlerContext context) {
    Connection& connection = taken.connection;
    const ConnectionLimits limits = connection.limits;
    // Bytes the client sent behind its request belong to the WebSocket.
    WsConnection upgraded{WsStream(std::move(connection.stream), beast::buffers_to_string(connection.buffer.data()),
                                   kWsFrameLimit, limits.send),
                          limits, std::move(connection.slot)};
    WsStream& ws = upgraded.ws;
    upgraded.slot.on_shut_down([&ws] { shut_down_stream(beast::get_lowest_layer(ws)); });
    upgraded.slot.serve_websocket();
    ws.read_message_max(kWsMessageLimit);
    ws.set_option(websocket::stream_base::decorator(with_headers_of(std::move(layer_fields))));
    WsFrameStream& frames = ws.next_layer();
    frames.keep_writes();
    auto [refused] = co_await ws.async_accept(taken.head, kTuple);
    const bool answered = co_await send_kept_answer(frames, limits.send);
    if (refused || !answered) co_return;
    co_await serve_ws_connection(upgraded, std::move(context));
}

// Reads one whole message into `buffer`. The wait for its start is the connection waiting on
// its client, without a time limit; from the first byte of a frame on, header included, each
// read from the socket must bring more within `stall` until the message is whole, so a message
// cut off anywhere cannot hold the connection and its memory. Control frames that come whole
// between messages (a Ping while idle) leave the connection waiting without a limit.
//
// Once the message has begun (its first frame's header and a byte of its data are in), it waits
// its turn in the job budget before the rest is read, claiming what a job of its size may hold
// (`job_claim`), the size as the frame announces it, or the message limit when more frames are
// to follow; `charge` then holds the claim. The stall limit rests meanwhile: the agent, not the
// client, holds the message up.
asio::awaitable<beast::error_code> read_message(WsConnection& connection, WsMessageBuffer& buffer, WaitLimit& stall,
                                                JobBudget& budget, JobCharge& charge) {
    auto waiting = connection.slot.waiting_on_client();
    WsStream& ws = connection.ws;
    WsFrameStream& frames = ws.next_layer();
    const auto limit = connection.limits.stall;
    auto watch = [&frames, &stall, limit] {
        if (frames.awaiting_rest()) {
            stall.expires_after(limit);
        } else {
            stall.expires_never();
        }
    };
    watch();  // bytes of this message may have come with the last one
    frames.on_input(watch);
    auto [error, size] = co_await ws.async_read_some(buffer, 1, kTuple);
    frames.on_input(nullptr);
    stall.expires_never();
    if (error || connection.slot.cut()) co_return error;

    const std::size_t length = ws.is_message_done()
                                   ? buffer.size()
                                   : std::min(kWsMessageLimit, buffer.size() + ws.read_size_hint(kWsMessageLimit));
    auto entered = co_await wait_for_budget(budget, job_claim(length), connection.slot, beast::get_lowest_layer(ws));
    if (!entered) co_return asio::error::connection_aborted;
    charge = std::move(*entered);
    if (ws.is_message_done()) co_return error;

    watch();
    frames.on_input(watch);
    std::tie(error, size) = co_await ws.async_read(buffer, kTuple);
    frames.on_input(nullptr);
    stall.expires_never();
    co_return error;
}

// The job a message asks for, or the event that refuses it (see read_ws_job); `charge` goes
// from the message's bytes to its labels', which are counted before the message goes.
std::expected<DecodedJob, JobEvent> read_charged(std::shared_ptr<WsMessageBuffer> message, bool binary,
                                                 JobCharge& charge) {
    auto job = read_ws_job(message, message->text(), binary);
    const std::size_t labels = job ? held_bytes(*job) : 0;
    charge.set(message->size() + labels);
    message.reset();
    charge.set(labels);
    return job;
}

// The job a message asks for, read as `read_charged` does. A large message is handled on a
// worker, and its connection's thread serves its other connections meanwhile; nothing else of
// this connection runs until it is back, so its messages keep their order.
asio::awaitable<std::expected<DecodedJob, JobEvent>> take_message(std::shared_ptr<WsMessageBuffer> message, bool binary,
                                                                  JobCharge& charge, const HandlerContext& context) {
    if (message->size() < kWsWorkerMessageBytes) co_return read_charged(std::move(message), binary, charge);
    auto work = [message = std::move(message), binary, charge = std::move(charge)]() mutable {
        auto job = read_charged(std::move(message), binary, charge);
        return std::pair(std::move(job), std::move(charge));
    };
    auto outcome = co_await run_blocking(context.blocking.messages, std::move(work));
    if (!outcome)
        co_return std::unexpected(JobEvent{JobEvent::Error{"print job task failed: " + outcome.error().message}});
    charge = std::move(outcome->second);
    co_return std::move(outcome->first);
}

}  // namespace

void start_ws_connection(TakenConnection taken, HeaderFields layer_fields, HandlerContext context) {
    const auto executor = taken.connection.stream.get_executor();
    auto task = accept_and_serve(std::move(taken), std::move(layer_fields), std::move(context));
    asio::co_spawn(executor, std::move(task), asio::detached);
}

asio::awaitable<void> serve_ws_connection(WsConnection& connection, HandlerContext context) {
    WsStream& ws = connection.ws;
    const auto send_limit = connection.limits.send;
    // Closing the socket ends the read in progress, and with it the connection.
    WaitLimit stall(ws.get_executor(), [&ws] { beast::get_lowest_layer(ws).close(); });
    for (;;) {
        // A fresh buffer per message, shared with the job's labels, which read their base64 text
        // in place: it goes once they are decoded, before the job waits for the lock.
        auto message = std::make_shared<WsMessageBuffer>();
        // What the message, then its job, holds of the job budget.
        JobCharge charge;
        // Cut to make room while it waited: a message that came whole all the same starts no job.
        if (co_await read_message(connection, *message, stall, *context.job_budget, charge) || connection.slot.cut()) {
            co_return;
        }
        auto job = co_await take_message(std::move(message), ws.got_binary(), charge, context);
        if (!job) {
            co_await send_ws_event(ws, job.error(), send_limit);
            continue;
        }
        co_await run_ws_job(connection, context, std::move(*job), std::move(charge));
    }
}

}  // namespace parvello
