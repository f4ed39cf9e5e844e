// Where the listener places connections: the registry's count of the connections each
// connection thread holds.
#include "server/connection_registry.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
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

}  // namespace
}  // namespace parvello
