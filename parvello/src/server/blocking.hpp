#pragma once
// Running blocking work (device I/O) on the blocking pool and awaiting its result, so the
// connection threads never block:
//
//     auto job = [envelope] { return run_job(envelope, ...); };
//     auto outcome = co_await run_blocking(context.blocking, std::move(job));
//
// The awaiting task goes on back on its own thread, or, when it asks to, right on the worker
// thread (see Resume).
//
// Name the work before the co_await: g++ 12 destroys a lambda with captures (or any other
// brace-initialised temporary) twice when it is created inside a co_await expression.
#include <concepts>
#include <exception>
#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "server/request.hpp"

namespace parvello {

// The worker itself failed (it threw), as opposed to the work reporting an error value.
struct WorkerFailure {
    std::string message;
};

template <std::invocable Work>
using BlockingOutcome = std::expected<std::invoke_result_t<Work>, WorkerFailure>;

template <std::invocable Work>
BlockingOutcome<Work> invoke_catching(Work& work) {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return {};
        } else {
            return work();
        }
    } catch (const std::exception& e) {
        return std::unexpected(WorkerFailure{std::string("blocking worker failed: ") + e.what()});
    } catch (...) {
        return std::unexpected(WorkerFailure{"blocking worker failed"});
    }
}

// Where the awaiting task goes on once the work has returned.
enum class Resume {
    // On the task's own executor, as a handler posted there. For a task that shares its
    // connection with other work of its thread: a WebSocket task reads while its job runs.
    OnCaller,
    // At once on the worker thread, which spares the wait for the task's own thread to wake
    // up: an HTTP route's answer leaves from the thread that made it. Only for a task that has
    // nothing else under way on its thread meanwhile, and it must come back (return_home)
    // before it starts anything that waits there.
    OnWorker,
};

template <std::invocable Work>
asio::awaitable<BlockingOutcome<Work>> run_blocking(BlockingExecutor pool, Work work,
                                                    Resume resume = Resume::OnCaller) {
    using Outcome = BlockingOutcome<Work>;
    co_return co_await asio::async_initiate<const asio::use_awaitable_t<>&, void(Outcome)>(
        [pool, resume](auto handler, Work work) {
            // Keeps the caller's io_context running while the work is away.
            auto caller = asio::make_work_guard(asio::get_associated_executor(handler));
            asio::post(pool, [work = std::move(work), handler = std::move(handler), caller = std::move(caller),
                              resume]() mutable {
                Outcome outcome = invoke_catching(work);
                if (resume == Resume::OnWorker) {
                    std::move(handler)(std::move(outcome));
                    return;
                }
                asio::post(caller.get_executor(),
                           [handler = std::move(handler), outcome = std::move(outcome)]() mutable {
                               std::move(handler)(std::move(outcome));
                           });
            });
        },
        asio::use_awaitable, std::move(work));
}

// Whether the calling thread is other than the one that runs `home`, as it is for a task that a
// worker went on with (Resume::OnWorker). Such a task goes back before it waits on anything:
//
//     if (away_from(home)) co_await asio::post(home, asio::use_awaitable);
inline bool away_from(const asio::any_io_executor& home) {
    const auto* context = home.target<asio::io_context::executor_type>();
    return !context || !context->running_in_this_thread();
}

}  // namespace parvello
