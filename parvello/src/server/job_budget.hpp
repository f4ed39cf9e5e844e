#pragma once
// The memory that print jobs hold while they wait, bounded for the whole server.
//
// Every job message and every POST /print body enters the budget before its bytes are read:
// it claims what reading it may hold, and once in, its `JobCharge` follows what the job really
// holds (the message or body, then its decoded labels) until the job drops them. Entries pass
// strictly in the order they asked, each as soon as nothing is charged or the total charged is
// below the budget: so a job larger than what is left, or than the whole budget, still passes
// when it is first in line, and what jobs hold stays within the budget plus the last job let in.
// No entry is ever refused; while the budget is spent the connections behind it read nothing,
// and their clients wait.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

namespace parvello {

class JobBudget;

// What a job read from `text_bytes` of JSON may hold at most: the text, and beside it, while
// they are decoded, its labels (base64 gives 3 bytes for 4). A job that claims this on entry
// never holds more afterwards, so what jobs hold grows only as an entry passes.
constexpr std::size_t job_claim(std::size_t text_bytes) noexcept { return text_bytes + (text_bytes / 4 + 1) * 3; }

// What one job holds of a budget; dropping it gives the bytes back. Moves only.
class JobCharge {
public:
    JobCharge() noexcept = default;  // holds nothing, of no budget
    JobCharge(JobCharge&& other) noexcept;
    JobCharge& operator=(JobCharge&& other) noexcept;
    JobCharge(const JobCharge&) = delete;
    JobCharge& operator=(const JobCharge&) = delete;
    ~JobCharge();

    // The job now holds `bytes`: more is charged at once, less lets waiting entries in.
    void set(std::size_t bytes);

private:
    friend class JobBudget;
    JobCharge(std::shared_ptr<JobBudget> budget, std::size_t bytes) noexcept
        : budget_(std::move(budget)), bytes_(bytes) {}

    std::shared_ptr<JobBudget> budget_;
    std::size_t bytes_ = 0;
};

// Shared by every connection of one server; safe to use from any thread. Held by shared_ptr.
class JobBudget : public std::enable_shared_from_this<JobBudget> {
public:
    explicit JobBudget(std::size_t bytes) noexcept : limit_(bytes) {}
    JobBudget(const JobBudget&) = delete;
    JobBudget& operator=(const JobBudget&) = delete;

    // Called once, with the charge of `claim` bytes, when the entry passes.
    using Grant = std::move_only_function<void(JobCharge)>;

    // The charge at once when an entry of `claim` bytes may pass now (nobody is queued, and
    // there is room); none otherwise, and nothing is queued.
    std::optional<JobCharge> try_enter(std::size_t claim);
    // Queues an entry of `claim` bytes behind those queued. `grant` runs when it passes: at once
    // on this thread when it may pass now, otherwise on the thread that makes room for it.
    // Returns the entry's ticket for `withdraw`.
    std::uint64_t enter(std::size_t claim, Grant grant);
    // Takes a queued entry out of the line: its grant never runs, and those behind it move up.
    // False when it has passed already.
    bool withdraw(std::uint64_t ticket);

    // What jobs hold now, and the most they have held at once.
    std::size_t charged() const;
    std::size_t most_charged() const;
    // Entries queued, waiting to pass.
    std::size_t waiting() const;

private:
    friend class JobCharge;
    struct Entry {
        std::uint64_t ticket;
        std::size_t claim;
        Grant grant;
    };
    using Passed = std::vector<std::pair<Grant, std::size_t>>;

    bool has_room() const noexcept { return charged_ == 0 || charged_ < limit_; }
    // Holds `mutex_`. Charges `bytes` and keeps the most charged.
    void charge(std::size_t bytes) noexcept;
    // Holds `mutex_`. Takes the entries that may pass now, in order, charging their claims.
    Passed admit();
    // Runs the grants of `passed`, outside `mutex_`.
    void grant(Passed passed);
    void change(std::size_t from, std::size_t to);

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::size_t charged_ = 0;
    std::size_t most_charged_ = 0;
    std::uint64_t last_ticket_ = 0;
    std::deque<Entry> queue_;
};

}  // namespace parvello
