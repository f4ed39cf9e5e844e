#include "server/connection_registry.hpp"

#include <algorithm>
#include <atomic>
#include <functional>
#include <limits>
#include <map>
#include <mutex>
#include <tuple>
#include <utility>
#include <vector>

namespace parvello {

// One listed connection.
struct RegistryEntry {
    RegistryEntry(std::size_t home, ConnectionRegistry::ThreadPost post, std::uint64_t since)
        : home(home), post(std::move(post)), waiting_since(since) {}

    std::size_t home;
    ConnectionRegistry::ThreadPost post;
    std::function<void()> shut_down;  // set by the task that holds the slot
    // When the connection began waiting on its client, as a registry-wide count (older is
    // smaller); 0 while it does not wait. Changed by the connection's task alone, twice
    // per request, so without the registry's lock; read under the lock.
    std::atomic<std::uint64_t> waiting_since;
    bool shutting_down = false;
    // Set on the connection's thread when its shutdown takes effect; read there by its task.
    std::atomic<bool> cut = false;
    bool websocket = false;  // a page's job channel, closed only when no plain one waits
};

struct RegistryState : std::enable_shared_from_this<RegistryState> {
    using Entry = RegistryEntry;

    RegistryState(std::size_t cap, std::size_t homes)
        : max_connections(cap), entries_on_home(std::max<std::size_t>(homes, 1)) {}

    // Why a connection is chosen: to bring the count back to the cap, or to free a descriptor
    // (the process runs low), which is wanted below the cap too.
    enum class Reason { Cap, Room };

    // Holds `mutex`. Chooses the connection that has waited longest on its client and posts
    // its shutdown to the connection's own thread, where its task cannot be dropping the slot or
    // closing the socket meanwhile. (Shutting a descriptor down from here instead could hit a
    // descriptor that the stream's own time limit has closed and the system has handed to
    // someone else.) Each connection's mark is read once: the choice is made on that reading,
    // and the shutdown carries it, so a wait that ends while the choice is made can only keep
    // the connection (see `carry_out_shutdown`). The connection stops counting at once.
    bool shut_down_longest_waiting(Reason reason) {
        Entry* longest = nullptr;
        std::uint64_t longest_id = 0;
        std::uint64_t longest_wait = 0;
        for (auto& [id, entry] : entries) {
            if (entry.shutting_down) continue;
            const std::uint64_t since = entry.waiting_since.load(std::memory_order_relaxed);
            if (since == 0) continue;
            // Any waiting plain HTTP connection before any WebSocket channel; then the oldest.
            const bool waits_longer = !longest || (entry.websocket != longest->websocket ? !entry.websocket
                                                                                          : since < longest_wait);
            if (waits_longer) {
                longest = &entry;
                longest_id = id;
                longest_wait = since;
            }
        }
        if (!longest) return false;
        longest->shutting_down = true;
        --open;
        ++closing;
        longest->post([weak = weak_from_this(), id = longest_id, chosen_wait = longest_wait, reason] {
            if (const auto state = weak.lock()) state->carry_out_shutdown(id, chosen_wait, reason);
        });
        return true;
    }

    // On the connection's thread, where its task changes its waiting mark: the shutdown chosen
    // while the connection waited (`chosen_wait`) takes effect only if that same wait still goes
    // on. A connection whose read completed in between has taken a request (or its channel has
    // started a job) that the agent carries out whatever happens, so cutting it would lose the
    // answer: it is counted in again, and another connection is chosen for the same reason,
    // the newcomer included. Skipped when the slot has gone by then (it was not counted).
    void carry_out_shutdown(std::uint64_t id, std::uint64_t chosen_wait, Reason reason) {
        std::function<void()> shut_down;
        {
            std::lock_guard lock(mutex);
            const auto found = entries.find(id);
            if (found == entries.end()) return;
            Entry& entry = found->second;
            if (entry.waiting_since.load(std::memory_order_relaxed) != chosen_wait) {
                entry.shutting_down = false;
                ++open;
                --closing;
                if (reason == Reason::Room) shut_down_longest_waiting(Reason::Room);
                while (open > max_connections && shut_down_longest_waiting(Reason::Cap)) {}
                return;
            }
            // Whatever the wait still brings (a read may have completed without its task
            // having run yet) is not taken as a request.
            entry.cut.store(true, std::memory_order_relaxed);
            // A connection whose task has not started yet has no way to be shut down: its
            // task does it as it sets one (`ConnectionSlot::on_shut_down`).
            shut_down = entry.shut_down;
        }
        if (shut_down) shut_down();
    }

    const std::size_t max_connections;
    std::mutex mutex;
    std::map<std::uint64_t, Entry> entries;    // by id, which is never reused; entries stay in place
    std::vector<std::size_t> entries_on_home;  // how many of the entries each home has
    std::size_t open = 0;
    std::size_t closing = 0;  // chosen to make room, and not gone yet
    // How many connections were listed (each holds a descriptor) when the last one that took a
    // descriptor of the reserve was admitted; none before one has.
    std::size_t descriptor_mark = std::numeric_limits<std::size_t>::max();
    std::uint64_t next_id = 0;
    std::atomic<std::uint64_t> clock = 0;
};

ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : state_(std::move(other.state_)), id_(std::exchange(other.id_, 0)), entry_(std::exchange(other.entry_, nullptr)) {
    on_shut_down({});
}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
    if (this != &other) {
        release();
        state_ = std::move(other.state_);
        id_ = std::exchange(other.id_, 0);
        entry_ = std::exchange(other.entry_, nullptr);
        on_shut_down({});
    }
    return *this;
}

void ConnectionSlot::on_shut_down(std::function<void()> shut_down) {
    if (!state_) return;
    bool cut_already = false;
    {
        std::lock_guard lock(state_->mutex);
        entry_->shut_down = shut_down;
        cut_already = entry_->cut.load(std::memory_order_relaxed);
    }
    // Cut before its task began: the connection no longer counts, so it ends now, not when
    // its client next sends something or its idle limit comes.
    if (cut_already && shut_down) shut_down();
}

void ConnectionSlot::serve_websocket() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    entry_->websocket = true;
}

bool ConnectionSlot::cut() const noexcept { return state_ && entry_->cut.load(std::memory_order_relaxed); }

ConnectionSlot::~ConnectionSlot() { release(); }

void ConnectionSlot::release() noexcept {
    if (!state_) return;
    {
        std::lock_guard lock(state_->mutex);
        const auto entry = state_->entries.find(id_);
        if (entry->second.shutting_down) {
            --state_->closing;
        } else {
            --state_->open;
        }
        --state_->entries_on_home[entry->second.home];
        state_->entries.erase(entry);
    }
    state_.reset();
    id_ = 0;
    entry_ = nullptr;
}

void ConnectionSlot::set_waiting(bool waiting) {
    if (!state_) return;
    // Only this connection's task changes its mark; the registry reads it under its lock to
    // choose a connection, and again on this connection's thread before it cuts it, so a mark
    // that changes after the choice keeps the connection.
    auto& since = entry_->waiting_since;
    if (!waiting) {
        since.store(0, std::memory_order_relaxed);
    } else if (since.load(std::memory_order_relaxed) == 0) {
        since.store(state_->clock.fetch_add(1, std::memory_order_relaxed) + 1, std::memory_order_relaxed);
    }
}

ConnectionSlot::Waiting::Waiting(ConnectionSlot& slot) : slot_(slot) { slot_.set_waiting(true); }

ConnectionSlot::Waiting::~Waiting() { slot_.set_waiting(false); }

ConnectionRegistry::ConnectionRegistry(std::size_t max_connections, std::size_t homes)
    : state_(std::make_shared<RegistryState>(max_connections, homes)) {}

std::optional<ConnectionSlot> ConnectionRegistry::admit(std::size_t home, ThreadPost post, bool make_room) {
    std::uint64_t id = 0;
    RegistryEntry* entry = nullptr;
    {
        std::lock_guard lock(state_->mutex);
        if (state_->open >= state_->max_connections) {
            if (!state_->shut_down_longest_waiting(RegistryState::Reason::Cap)) return std::nullopt;
        } else if (make_room) {
            state_->shut_down_longest_waiting(RegistryState::Reason::Room);
        }
        ++state_->open;
        ++state_->entries_on_home.at(home);
        id = ++state_->next_id;
        // A new connection waits on its client from the start, before its task has run at all.
        const auto since = state_->clock.fetch_add(1, std::memory_order_relaxed) + 1;
        entry = &state_->entries
                     .emplace(std::piecewise_construct, std::forward_as_tuple(id),
                              std::forward_as_tuple(home, std::move(post), since))
                     .first->second;
        if (make_room) state_->descriptor_mark = state_->entries.size();
    }
    // Outside the lock: moving the slot into its place takes the lock itself.
    return ConnectionSlot(state_, id, entry);
}

std::size_t ConnectionRegistry::least_busy_home() const {
    std::lock_guard lock(state_->mutex);
    const auto& counts = state_->entries_on_home;
    return static_cast<std::size_t>(std::ranges::min_element(counts) - counts.begin());
}

bool ConnectionRegistry::at_descriptor_mark() const {
    std::lock_guard lock(state_->mutex);
    return state_->entries.size() + 1 >= state_->descriptor_mark;
}

std::size_t ConnectionRegistry::closing() const {
    std::lock_guard lock(state_->mutex);
    return state_->closing;
}

bool ConnectionRegistry::shut_down_longest_waiting() {
    std::lock_guard lock(state_->mutex);
    // No descriptor was left for a newcomer: descriptors run low from this number on.
    state_->descriptor_mark = state_->entries.size();
    return state_->shut_down_longest_waiting(RegistryState::Reason::Room);
}

}  // namespace parvello
