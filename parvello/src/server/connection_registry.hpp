#pragma once
// The server's open connections, so that their number stays bounded. At the cap, or when the
// process runs out of descriptors, the plain HTTP connection that has waited longest on its
// client (for a request head or a body) is shut down to make room, or, when none waits, the
// WebSocket channel that has waited longest for its next message: clients that merely hold
// connections open cannot lock a page out, nor close a page's job channel while they hold any
// themselves, and a connection the agent is working for (a job, an answer being written) is
// never cut. A connection is chosen while it waits, and cut only if it still waits in that same
// wait when the shutdown runs on its thread; one that has taken a request meanwhile stays, and
// another is chosen. Whatever the cut connection's wait still brings is not taken as a request
// (see `ConnectionSlot::cut`).
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace parvello {

struct RegistryState;
struct RegistryEntry;

// One connection's place among the open connections; dropping the slot frees the place. Used
// only by the connection's own task, on the connection's thread.
class ConnectionSlot {
public:
    // A connection that no registry counts (and nothing shuts down).
    ConnectionSlot() noexcept = default;
    ConnectionSlot(ConnectionSlot&& other) noexcept;
    ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
    ~ConnectionSlot();

    // Marks the connection as waiting on its client for as long as it lives.
    class Waiting {
    public:
        explicit Waiting(ConnectionSlot& slot);
        ~Waiting();
        Waiting(const Waiting&) = delete;
        Waiting& operator=(const Waiting&) = delete;

    private:
        ConnectionSlot& slot_;
    };
    [[nodiscard]] Waiting waiting_on_client() { return Waiting(*this); }

    // How the registry ends this connection: `shut_down` runs on the connection's thread, and
    // only while this slot is listed, so it may refer to the stream of the task that holds the
    // slot. The task that takes the slot over sets its own: a move clears it. A connection that
    // was cut before its task set this (the shutdown found nothing to run) is shut down here.
    void on_shut_down(std::function<void()> shut_down);

    // Whether the registry has cut this connection to make room. Its task checks it after each
    // wait on its client: a read that completed just before the cut, and was not yet taken,
    // may have brought a whole request, which must then not be carried out (its answer could
    // not be sent).
    [[nodiscard]] bool cut() const noexcept;

    // Marks the connection as a WebSocket channel from now on: one the registry shuts down to
    // make room only when no plain HTTP connection waits on its client.
    void serve_websocket();

private:
    friend class ConnectionRegistry;
    ConnectionSlot(std::shared_ptr<RegistryState> state, std::uint64_t id, RegistryEntry* entry) noexcept
        : state_(std::move(state)), id_(id), entry_(entry) {}
    void set_waiting(bool waiting);
    void release() noexcept;

    std::shared_ptr<RegistryState> state_;
    std::uint64_t id_ = 0;
    RegistryEntry* entry_ = nullptr;  // this connection's entry in `state_`, while listed
};

// Shared by every connection task of one server; safe to use from any thread.
class ConnectionRegistry {
public:
    // For connections that live on `homes` connection threads.
    explicit ConnectionRegistry(std::size_t max_connections, std::size_t homes = 1);

    // Hands a function to the connection's thread, to run there.
    using ThreadPost = std::function<void(std::function<void()>)>;

    // Enters a connection just accepted, with its thread (`home`, below the registry's count of
    // threads) and the way onto that thread. At the cap the connection that
    // has waited longest on its client (plain HTTP ones first) is shut down; when none waits on
    // its client the new one is refused: none, and the caller closes it. With `make_room`
    // (descriptors run low) that connection is shut down below the cap too, and the new one is
    // admitted anyway.
    std::optional<ConnectionSlot> admit(std::size_t home, ThreadPost post, bool make_room = false);

    // Whether one more connection would bring the listed connections (each holds a
    // descriptor, those closing included) to their number when the last one was admitted with
    // `make_room`: descriptors then run low again, whatever descriptor the system hands the
    // newcomer. It hands out the lowest free one, so a newcomer may take the one a connection
    // closed to make room left, while the connection that made room holds one of the reserve;
    // judged by its descriptor alone, the reserve would shrink by one for every two newcomers.
    bool at_descriptor_mark() const;

    // How many connections chosen to make room (at the cap or for a descriptor) have not gone
    // yet: their descriptors are still taken.
    std::size_t closing() const;

    // The connection thread on which the fewest connections live (until their slots are
    // dropped); the first of them on a tie.
    std::size_t least_busy_home() const;

    // Shuts down the connection that has waited longest on its client (plain HTTP ones first,
    // WebSocket channels only when no plain one waits), so that its task ends and frees its
    // descriptor; false when no connection waits on its client. The shutdown itself happens on
    // that connection's thread, soon after; the connection stops counting against the cap at
    // once. If it has stopped waiting by the time the shutdown runs it counts again, and the
    // connection that then waits longest is chosen in its place. For a newcomer that found no
    // descriptor left: from the number of connections now on, descriptors run low (see
    // `at_descriptor_mark`).
    bool shut_down_longest_waiting();

private:
    std::shared_ptr<RegistryState> state_;
};

}  // namespace parvello
