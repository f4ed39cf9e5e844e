// Where the listener places connections (the registry's count of the connections each
// connection thread holds), and which connection makes room at the cap when a connection's
// read completes between the registry's choice and the shutdown on the connection's thread.
#include "server/connection_registry.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace parvello {
namespace {

void post_nowhere(std::function<void()>) {}

// The thread with the fewest connections, the first among equals. A connection holds its place
// until its slot is dropped (the connection has closed), also after its slot has moved on (a
// WebSocket channel taking the connection over); a refused connection holds none.
TEST(ConnectionRegistry, LeastBusyHomeCountsTheConnectionsOfEachThread) {
    ConnectionRegistry registry(3, 3);
    EXPECT_EQ(registry.least_busy_home(), 0u);
    auto first = registry.admit(0, post_nowhere);
    EXPECT_EQ(registry.least_busy_home(), 1u);
    auto second = registry.admit(1, post_nowhere);
    EXPECT_EQ(registry.least_busy_home(), 2u);
    auto third = registry.admit(2, post_nowhere);
    EXPECT_EQ(registry.least_busy_home(), 0u);
    ASSERT_TRUE(first && second && third);

    // At the cap the connection that has waited longest (the first) is shut down to make room;
    // it holds its place until its task drops the slot.
    auto fourth = registry.admit(0, post_nowhere);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(registry.least_busy_home(), 1u);

    third.reset();
    EXPECT_EQ(registry.least_busy_home(), 2u);
    std::optional<ConnectionSlot> taken_over(std::move(*second));
    second.reset();
    EXPECT_EQ(registry.least_busy_home(), 2u);
    first.reset();
    fourth.reset();
    EXPECT_EQ(registry.least_busy_home(), 0u);
    taken_over.reset();
    EXPECT_EQ(registry.least_busy_home(), 0u);
}

// A connection thread whose queue the test runs by hand, and connections living on it that
// count the shutdowns they are given.
class HandRunThread {
public:
    ConnectionRegistry::ThreadPost post() {
        return [this](std::function<void()> f) { queue_.push_back(std::move(f)); };
    }
    // Runs what was posted, and what that posts in turn.
    void run() {
        while (!queue_.empty()) {
            auto next = std::move(queue_.front());
            queue_.pop_front();
            next();
        }
    }

    struct Connection {
        std::optional<ConnectionSlot> slot;
        int shutdowns = 0;
        bool cut() const { return shutdowns > 0 && slot && slot->cut(); }
    };
    // A connection just accepted (waiting on its client), or none when it was refused. Its
    // task sets how it is shut down at once, or only at `start` (it has not run yet).
    std::unique_ptr<Connection> admit(ConnectionRegistry& registry, bool make_room = false, bool started = true) {
        auto connection = std::make_unique<Connection>();
        connection->slot = registry.admit(0, post(), make_room);
        if (!connection->slot) return nullptr;
        if (started) start(*connection);
        return connection;
    }
    static void start(Connection& connection) {
        connection.slot->on_shut_down([c = &connection] { ++c->shutdowns; });
    }

private:
    std::deque<std::function<void()>> queue_;
};

// The wait the connection was chosen in ends: its read brought a request (or a channel's
// message), which the agent now works on.
void take_request(ConnectionSlot& slot) { auto waiting = slot.waiting_on_client(); }

// At the cap the connection that has waited longest is chosen; what it does before its
// shutdown runs on its thread decides whether it is cut. One that still waits is cut; one whose
// wait ended stays (its request goes on), and the next that waits is cut in its place.
TEST(ConnectionRegistry, AConnectionWhoseReadCompletesBeforeItsShutdownRunsIsNotCut) {
    using Wait = std::optional<ConnectionSlot::Waiting>;
    struct Case {
        const char* name;
        void (*between)(ConnectionSlot&, Wait&);
        bool chosen_cut;
    };
    const Case cases[] = {
        {"still waits", [](ConnectionSlot&, Wait&) {}, true},
        {"took a request", [](ConnectionSlot& slot, Wait&) { take_request(slot); }, false},
        {"took a request and waits for its body",
         [](ConnectionSlot& slot, Wait& wait) {
             take_request(slot);
             wait.emplace(slot);
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandRunThread thread;
        ConnectionRegistry registry(3);
        auto chosen = thread.admit(registry);
        auto other = thread.admit(registry);
        auto third = thread.admit(registry);
        ASSERT_TRUE(chosen && other && third);
        auto newcomer = thread.admit(registry);
        ASSERT_TRUE(newcomer);

        Wait waits_again;  // after the slot: ends first
        c.between(*chosen->slot, waits_again);
        thread.run();
        EXPECT_EQ(chosen->cut(), c.chosen_cut);
        EXPECT_EQ(chosen->shutdowns, c.chosen_cut ? 1 : 0);
        // In its place the one that has waited longest of the others.
        EXPECT_EQ(other->cut(), !c.chosen_cut);
        EXPECT_EQ(other->shutdowns, c.chosen_cut ? 0 : 1);
        EXPECT_FALSE(third->cut() || newcomer->cut());
        EXPECT_EQ(third->shutdowns + newcomer->shutdowns, 0);
    }
}

// When the chosen connection took a request and no older connection waits, the newcomer, which
// waits on its client from the start, is cut. When it has taken a request too, nothing is cut:
// the count stays over the cap. Either way newcomers are refused now, as nothing waits, until
// enough connections close.
TEST(ConnectionRegistry, WhenTheChosenConnectionTookARequestTheNewcomerMakesRoomOrNothingIsCut) {
    for (const bool newcomer_busy : {false, true}) {
        SCOPED_TRACE(newcomer_busy ? "the newcomer took a request too" : "the newcomer waits");
        HandRunThread thread;
        ConnectionRegistry registry(2);
        auto chosen = thread.admit(registry);
        auto busy = thread.admit(registry);
        ASSERT_TRUE(chosen && busy);
        take_request(*busy->slot);
        auto newcomer = thread.admit(registry);
        ASSERT_TRUE(newcomer);

        take_request(*chosen->slot);
        if (newcomer_busy) take_request(*newcomer->slot);
        thread.run();
        EXPECT_EQ(chosen->shutdowns + busy->shutdowns, 0);
        EXPECT_FALSE(chosen->slot->cut() || busy->slot->cut());
        EXPECT_EQ(newcomer->cut(), !newcomer_busy);

        EXPECT_FALSE(thread.admit(registry)) << "nothing that waits is left to cut";
        // Each connection that closes brings the count down by one; a newcomer finds room
        // without a cut once it is below the cap.
        chosen.reset();
        if (newcomer_busy) {
            EXPECT_FALSE(thread.admit(registry)) << "back at the cap, with nothing waiting";
            newcomer.reset();
        }
        auto later = thread.admit(registry);
        EXPECT_TRUE(later);
        thread.run();
        EXPECT_EQ(busy->shutdowns, 0);
    }
}

// A job channel whose message has come and whose job has started is not cut either: another
// connection that waits makes room (a plain one before any channel).
TEST(ConnectionRegistry, AChannelWhoseJobHasStartedIsNotCut) {
    HandRunThread thread;
    ConnectionRegistry registry(2);
    auto channel = thread.admit(registry);
    auto idle_channel = thread.admit(registry);
    ASSERT_TRUE(channel && idle_channel);
    channel->slot->serve_websocket();
    idle_channel->slot->serve_websocket();
    auto newcomer = thread.admit(registry);
    ASSERT_TRUE(newcomer);

    take_request(*channel->slot);
    thread.run();
    EXPECT_EQ(channel->shutdowns, 0);
    EXPECT_FALSE(channel->slot->cut());
    EXPECT_TRUE(newcomer->cut());
    EXPECT_EQ(idle_channel->shutdowns, 0);
}

// A connection chosen in place of one that took a request may be one whose task has not run
// yet, with nothing set to shut it down: it no longer counts, so it must end as soon as its task
// starts, not stay open beyond the cap until its client sends something or its idle limit.
TEST(ConnectionRegistry, AConnectionCutBeforeItsTaskStartsEndsAsItStarts) {
    HandRunThread thread;
    ConnectionRegistry registry(2);
    auto chosen = thread.admit(registry);
    auto busy = thread.admit(registry);
    ASSERT_TRUE(chosen && busy);
    take_request(*busy->slot);
    auto newcomer = thread.admit(registry, false, /*started=*/false);
    ASSERT_TRUE(newcomer);

    take_request(*chosen->slot);
    thread.run();  // the chosen connection stays; the newcomer is chosen in its place
    EXPECT_EQ(chosen->shutdowns, 0);
    EXPECT_TRUE(newcomer->slot->cut());
    HandRunThread::start(*newcomer);
    EXPECT_EQ(newcomer->shutdowns, 1);
    // The count is the two busy connections: the cut one's going changes nothing, and the
    // place of the next one that closes is free.
    newcomer.reset();
    EXPECT_FALSE(thread.admit(registry)) << "nothing that waits is left to cut";
    chosen.reset();
    EXPECT_TRUE(thread.admit(registry));
}

// Making room for a descriptor (a connection accepted near the process's descriptor limit, or
// an accept that failed for want of one) frees one whenever a connection waits, also below the
// cap: when the chosen connection has taken a request meanwhile, the next that waits is cut.
TEST(ConnectionRegistry, MakingRoomForADescriptorCutsAnotherWhenTheChosenOneTookARequest) {
    struct Case {
        const char* name;
        void (*make_room)(HandRunThread&, ConnectionRegistry&, std::unique_ptr<HandRunThread::Connection>&);
    };
    const Case cases[] = {
        {"accepted near the descriptor limit",
         [](HandRunThread& thread, ConnectionRegistry& registry, std::unique_ptr<HandRunThread::Connection>& newcomer) {
             newcomer = thread.admit(registry, /*make_room=*/true);
             ASSERT_TRUE(newcomer);
         }},
        {"no descriptor left to accept",
         [](HandRunThread&, ConnectionRegistry& registry, std::unique_ptr<HandRunThread::Connection>&) {
             ASSERT_TRUE(registry.shut_down_longest_waiting());
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HandRunThread thread;
        ConnectionRegistry registry(10);  // far from the cap
        auto chosen = thread.admit(registry);
        auto next = thread.admit(registry);
        ASSERT_TRUE(chosen && next);
        std::unique_ptr<HandRunThread::Connection> newcomer;
        c.make_room(thread, registry, newcomer);

        take_request(*chosen->slot);
        thread.run();
        EXPECT_EQ(chosen->shutdowns, 0);
        EXPECT_TRUE(next->cut());
        if (newcomer) {
            EXPECT_EQ(newcomer->shutdowns, 0);
        }
    }
}

// The connection's own thread begins and ends waits all the time while another thread chooses
// connections to cut. The thread runs the shutdowns posted to it only between its waits, when
// it works for its client: whatever the timing of the choice against the end of a wait, none
// of them may cut it. (A choice that read the mark more than once could take a mark of 0 from
// a wait that had just ended, and a shutdown that finds the mark 0 again would cut.)
TEST(ConnectionRegistry, AWaitThatEndsWhileTheChoiceIsMadeNeverLetsABusyConnectionBeCut) {
    ConnectionRegistry registry(1);
    std::mutex queue_mutex;
    std::deque<std::function<void()>> queue;
    auto slot = registry.admit(0, [&](std::function<void()> f) {
        std::lock_guard lock(queue_mutex);
        queue.push_back(std::move(f));
    });
    ASSERT_TRUE(slot);
    std::atomic<int> shutdowns = 0;
    slot->on_shut_down([&] { ++shutdowns; });

    constexpr int kWaits = 200'000;
    std::atomic<bool> done = false;
    std::thread connection_thread([&] {
        for (int i = 0; i < kWaits && shutdowns == 0; ++i) {
            { auto waiting = slot->waiting_on_client(); }
            std::deque<std::function<void()>> posted;
            {
                std::lock_guard lock(queue_mutex);
                posted.swap(queue);
            }
            for (auto& shutdown : posted) shutdown();
        }
        done = true;
    });
    std::size_t choices = 0;
    while (!done) choices += registry.shut_down_longest_waiting();
    connection_thread.join();
    EXPECT_EQ(shutdowns, 0) << "cut while busy, after " << choices << " choices";
    EXPECT_FALSE(slot->cut());
}

// Descriptors run low from the number of connections at which one took a descriptor of the
// reserve (or none was left) on, whatever descriptor the next one is handed: the system hands
// out the one a closed connection left. Connections chosen to make room count as closing until
// they have gone, or until they are counted in again.
TEST(ConnectionRegistry, DescriptorsRunLowFromTheNumberOfConnectionsAtWhichTheyFirstDid) {
    HandRunThread thread;
    ConnectionRegistry registry(10);
    EXPECT_FALSE(registry.at_descriptor_mark()) << "before any connection ran low";
    auto first = thread.admit(registry);
    auto second = thread.admit(registry);
    auto into_reserve = thread.admit(registry, /*make_room=*/true);  // the third makes room
    ASSERT_TRUE(first && second && into_reserve);
    EXPECT_EQ(registry.closing(), 1u);
    EXPECT_TRUE(registry.at_descriptor_mark()) << "a fourth would hold one more descriptor";
    thread.run();
    EXPECT_TRUE(first->cut());
    first.reset();
    EXPECT_EQ(registry.closing(), 0u);
    EXPECT_TRUE(registry.at_descriptor_mark()) << "the next takes the closed one's descriptor: three again";
    second.reset();
    EXPECT_FALSE(registry.at_descriptor_mark()) << "one descriptor more is free";

    // A chosen connection that took a request is closing no longer.
    EXPECT_TRUE(registry.shut_down_longest_waiting());
    EXPECT_EQ(registry.closing(), 1u);
    EXPECT_TRUE(registry.at_descriptor_mark()) << "none was left for a newcomer at one connection";
    take_request(*into_reserve->slot);
    thread.run();
    EXPECT_EQ(registry.closing(), 0u);
    EXPECT_EQ(into_reserve->shutdowns, 0);
}

}  // namespace
}  // namespace parvello
