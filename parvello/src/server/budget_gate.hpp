#pragma once
// A connection's wait at the job budget (job_budget.hpp) before it reads a job message or a
// print body. Only the files that read the wire include this.
#include <functional>
#include <memory>
#include <optional>

#include <boost/asio/associated_executor.hpp>
#include <boost/asio/async_result.hpp>
#include <boost/asio/execution/context.hpp>
#include <boost/asio/query.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "lock/async_lock.hpp"
#include "server/http_connection.hpp"
#include "server/job_budget.hpp"

namespace parvello {

// Queues an entry of `claim` bytes and waits, without blocking a thread, until it passes: it
// then gives the charge, on the waiter's executor. `call_off` is set to a function that takes
// the entry out of the line while it waits, which ends the wait with none; it must be called on
// the waiter's thread. A wait still queued when its io_context shuts down is abandoned there, as
// a wait for a lock is (see async_lock.hpp).
template <typename Token = const asio::use_awaitable_t<>&>
auto async_enter(JobBudget& budget, std::size_t claim, std::function<void()>& call_off,
                 Token&& token = asio::use_awaitable) {
    using Entered = std::optional<JobCharge>;
    return asio::async_initiate<Token, void(Entered)>(
        [&budget, claim, &call_off](auto handler) {
            using Wait = LockWait<Entered, decltype(handler)>;
            auto& context = asio::query(asio::get_associated_executor(handler), asio::execution::context);
            auto wait = std::make_shared<Wait>(std::move(handler));
            asio::use_service<LockWaitRegistry>(context).add(wait);
            const auto ticket = budget.enter(claim, [wait](JobCharge charge) { wait->complete(std::move(charge)); });
            call_off = [&budget, ticket, weak = std::weak_ptr<Wait>(wait)] {
                if (!budget.withdraw(ticket)) return;
                if (const auto waiting = weak.lock()) waiting->complete(std::nullopt);
            };
        },
        token);
}

// The wait of a connection (`slot`, over `stream`) for an entry of `claim` bytes. The caller
// marks the connection as waiting on its client meanwhile, so that the registry may close it to
// make room: nothing of its job has been read, let alone carried out. Such a close ends the wait
// with none, as does one that comes just as the entry passes. The slot's shutdown is the plain
// one of its stream again afterwards.
asio::awaitable<std::optional<JobCharge>> wait_for_budget(JobBudget& budget, std::size_t claim, ConnectionSlot& slot,
                                                          beast::tcp_stream& stream);

}  // namespace parvello
