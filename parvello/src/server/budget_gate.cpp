#include "server/budget_gate.hpp"

namespace parvello {

asio::awaitable<std::optional<JobCharge>> wait_for_budget(JobBudget& budget, std::size_t claim, ConnectionSlot& slot,
                                                          beast::tcp_stream& stream) {
    // A connection already cut to make room takes no place in the line.
    if (slot.cut()) co_return std::nullopt;
    // Most jobs find room and nobody in line: they go on at once.
    if (auto charge = budget.try_enter(claim)) co_return charge;
    std::function<void()> call_off;
    slot.on_shut_down([&stream, &call_off] {
        shut_down_stream(stream);
        if (call_off) call_off();
    });
    auto entered = co_await async_enter(budget, claim, call_off);
    slot.on_shut_down([&stream] { shut_down_stream(stream); });
    if (slot.cut()) entered.reset();
    co_return entered;
}

}  // namespace parvello
