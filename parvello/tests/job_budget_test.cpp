// The job budget's line: who passes, in which order, and what it counts.
#include <memory>
#include <optional>
#include <vector>

#include <gtest/gtest.h>

#include "server/job_budget.hpp"

namespace parvello {
namespace {

// An entry queued in the budget, with the charge it was given once it passed.
struct Queued {
    std::uint64_t ticket = 0;
    std::shared_ptr<std::optional<JobCharge>> charge = std::make_shared<std::optional<JobCharge>>();
    bool passed() const { return charge->has_value(); }
};

Queued enter(JobBudget& budget, std::size_t claim) {
    Queued queued;
    queued.ticket =
        budget.enter(claim, [charge = queued.charge](JobCharge given) { charge->emplace(std::move(given)); });
    return queued;
}

// Entries pass while anything is left, each as large as it is; the rest wait, in order, until
// charges go down, and then pass in the order they came, however large.
TEST(JobBudget, EntriesPassInOrderWhileRoomIsLeftAndAnyLargeOneWhenFirstInLine) {
    const auto budget = std::make_shared<JobBudget>(100);
    auto first = budget->try_enter(60);
    ASSERT_TRUE(first);
    const Queued second = enter(*budget, 60);  // 60 < 100: passes, though only 40 were left
    ASSERT_TRUE(second.passed());
    EXPECT_FALSE(budget->try_enter(1));  // 120: spent
    const Queued small = enter(*budget, 10);
    const Queued huge = enter(*budget, 500);
    const Queued last = enter(*budget, 1);
    EXPECT_EQ(budget->waiting(), 3u);
    EXPECT_FALSE(budget->try_enter(0)) << "nobody passes those in line";

    (*second.charge)->set(50);  // 110: still spent
    EXPECT_EQ(budget->waiting(), 3u);
    first->set(0);  // 50: the first in line passes, then the next while room is left
    EXPECT_TRUE(small.passed());
    EXPECT_TRUE(huge.passed());
    EXPECT_FALSE(last.passed());
    EXPECT_EQ(budget->charged(), 560u);
    EXPECT_EQ(budget->most_charged(), 560u);

    huge.charge->reset();  // 60
    EXPECT_TRUE(last.passed());
    EXPECT_EQ(budget->charged(), 61u);
    EXPECT_FALSE(budget->withdraw(last.ticket)) << "it has passed";
}

// With nothing charged, an entry passes even into a budget of nothing.
TEST(JobBudget, AnEntryPassesWhenNothingIsCharged) {
    const auto budget = std::make_shared<JobBudget>(0);
    const Queued alone = enter(*budget, 1000);
    ASSERT_TRUE(alone.passed());
    const Queued next = enter(*budget, 1);
    EXPECT_FALSE(next.passed());
    (*alone.charge)->set(0);
    EXPECT_TRUE(next.passed());
}

// An entry taken out of the line never passes, and those behind it move up.
TEST(JobBudget, AWithdrawnEntryNeverPassesAndTheNextMovesUp) {
    const auto budget = std::make_shared<JobBudget>(10);
    auto holding = budget->try_enter(10);
    const Queued withdrawn = enter(*budget, 5);
    const Queued next = enter(*budget, 5);
    EXPECT_TRUE(budget->withdraw(withdrawn.ticket));
    EXPECT_EQ(budget->waiting(), 1u);
    holding.reset();
    EXPECT_FALSE(withdrawn.passed());
    EXPECT_TRUE(next.passed());
    EXPECT_EQ(budget->charged(), 5u);
}

}  // namespace
}  // namespace parvello
