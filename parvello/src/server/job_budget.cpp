/*
 * Keeps each job's share of a budget in step with what the job holds. A JobCharge reports every
 * change to its budget through `change`, and drops to zero when destroyed. JobBudget counts the
 * charged bytes under `mutex_` and lets queued entries pass in order while `has_room` holds.
 * Grants that pass are collected under the lock and run after it is released.
 */
#include "server/job_budget.hpp"

#include <algorithm>
#include <utility>

namespace parvello {

JobCharge::JobCharge(JobCharge&& other) noexcept
    : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}

JobCharge& JobCharge::operator=(JobCharge&& other) noexcept {
    if (this != &other) {
        set(0);
        budget_ = std::move(other.budget_);
        bytes_ = std::exchange(other.bytes_, 0);
    }
    return *this;
}

JobCharge::~JobCharge() { set(0); }

void JobCharge::set(std::size_t bytes) {
    if (!budget_) return;
    // `change` takes off the old amount and charges the new one: a set from 100 to 40 takes off
    // 100, adds 40, and lets waiting entries in.
    budget_->change(std::exchange(bytes_, bytes), bytes);
}

std::optional<JobCharge> JobBudget::try_enter(std::size_t claim) {
    {
        std::lock_guard lock(mutex_);
        // A newcomer never passes ahead of a queued entry, even when there is room for it.
        if (!queue_.empty() || !has_room()) return std::nullopt;
        charge(claim);
    }
    return JobCharge(shared_from_this(), claim);
}

std::uint64_t JobBudget::enter(std::size_t claim, Grant grant) {
    Passed passed;
    std::uint64_t ticket = 0;
    {
        std::lock_guard lock(mutex_);
        ticket = ++last_ticket_;
        queue_.push_back(Entry{ticket, claim, std::move(grant)});
        passed = admit();
    }
    // Grants run outside the lock, since a grant may itself set or drop a charge, which takes the
    // lock.
    this->grant(std::move(passed));
    return ticket;
}

bool JobBudget::withdraw(std::uint64_t ticket) {
    Grant dropped;  // destroyed outside the lock: it may hold a charge of its own
    Passed passed;
    {
        std::lock_guard lock(mutex_);
        const auto entry = std::ranges::find(queue_, ticket, &Entry::ticket);
        if (entry == queue_.end()) return false;
        dropped = std::move(entry->grant);
        queue_.erase(entry);
        // The first in line may have waited only for the one taken out.
        passed = admit();
    }
    grant(std::move(passed));
    return true;
}

std::size_t JobBudget::charged() const {
    std::lock_guard lock(mutex_);
    return charged_;
}

std::size_t JobBudget::most_charged() const {
    std::lock_guard lock(mutex_);
    return most_charged_;
}

std::size_t JobBudget::waiting() const {
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void JobBudget::charge(std::size_t bytes) noexcept {
    charged_ += bytes;
    most_charged_ = std::max(most_charged_, charged_);
}

JobBudget::Passed JobBudget::admit() {
    Passed passed;
    // With a limit of 100 and 90 charged, a first entry claiming 500 still passes, leaving 590
    // charged; nothing further passes until the charge drops below 100.
    while (!queue_.empty() && has_room()) {
        Entry& first = queue_.front();
        charge(first.claim);
        passed.emplace_back(std::move(first.grant), first.claim);
        queue_.pop_front();
    }
    return passed;
}

void JobBudget::grant(Passed passed) {
    if (passed.empty()) return;
    const auto self = shared_from_this();
    for (auto& [grant, claim] : passed) grant(JobCharge(self, claim));
}

void JobBudget::change(std::size_t from, std::size_t to) {
    Passed passed;
    {
        std::lock_guard lock(mutex_);
        charged_ -= from;
        charge(to);
        // Only a charge that shrinks can make room.
        if (to < from) passed = admit();
    }
    grant(std::move(passed));
}

}  // namespace parvello
