// The flush of a serial write: the wait for the port's output queue to empty, by the stall
// rule. A pseudo-terminal always reports an empty queue (what the device has not read waits on
// its own side), so the rule is driven here by scripted queues on a clock of the test's own,
// and the port's side of it against a pseudo-terminal.
#include "tty_drain.hpp"

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "pty_device.hpp"
#include "test_bytes.hpp"
#include "tty.hpp"

namespace pvo_device::tty {
namespace {

using namespace std::chrono_literals;
using std::chrono::milliseconds;

// A port whose queue reads the counts of `counts` one after another (the last one for ever),
// whose pauses only move the test's clock on, and which can fail a count or hang up.
struct ScriptedPort {
    explicit ScriptedPort(std::vector<std::size_t> counts, std::optional<std::size_t> count_fails_at = {},
                          std::optional<std::size_t> hangs_up_at = {})
        : counts(std::move(counts)), count_fails_at(count_fails_at), hangs_up_at(hangs_up_at) {}

    std::vector<std::size_t> counts;
    std::optional<std::size_t> count_fails_at;  // the sample whose count fails
    std::optional<std::size_t> hangs_up_at;     // the pause during which the device hangs up

    Clock::time_point now{};
    std::size_t samples = 0;
    std::size_t pauses = 0;

    OutputQueue queue() {
        return {
            .queued = [this]() -> std::expected<std::size_t, std::string> {
                const std::size_t sample = samples++;
                if (count_fails_at == sample) return std::unexpected(std::string("Input/output error"));
                return counts[std::min(sample, counts.size() - 1)];
            },
            .pause = [this](milliseconds pause) -> std::expected<void, std::string> {
                if (hangs_up_at == pauses++) return std::unexpected(std::string("the device hung up"));
                now += pause;
                return {};
            },
            .now = [this] { return now; },
        };
    }
};

// `count` samples starting at `from`, each `step` bytes fewer than the one before, then 0.
std::vector<std::size_t> shrinking(std::size_t from, std::size_t step, std::size_t count) {
    std::vector<std::size_t> counts;
    for (std::size_t i = 0; i < count; ++i) counts.push_back(from - i * step);
    counts.push_back(0);
    return counts;
}

TEST(SerialFlush, QueueIsWaitedForWhileItShrinksAndFailsOnceItStalls) {
    constexpr milliseconds stall = 20ms;
    struct Case {
        const char* name;
        ScriptedPort port;
        std::optional<std::string> error;  // none: the flush succeeds
    };
    const Case cases[] = {
        {"already empty", ScriptedPort({0}), std::nullopt},
        // 400 samples of at least a millisecond each: far longer than the stall limit in all.
        {"slow line that keeps sending", ScriptedPort(shrinking(4000, 10, 400)), std::nullopt},
        {"adapter that sends nothing", ScriptedPort({4096}),
         "timed out: the device took no byte for 20 ms, 4096 bytes not sent"},
        {"adapter that stops part-way", ScriptedPort({300, 200, 100}),
         "timed out: the device took no byte for 20 ms, 100 bytes not sent"},
        {"count that cannot be read", ScriptedPort({300, 200}, 1), "Input/output error"},
        {"device that hangs up", ScriptedPort({300}, std::nullopt, 2), "the device hung up"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedPort port = c.port;
        const auto drained = await_empty(port.queue(), stall);
        if (!c.error) {
            EXPECT_TRUE(drained.has_value()) << drained.error();
            continue;
        }
        ASSERT_FALSE(drained.has_value());
        EXPECT_EQ(drained.error(), *c.error);
    }
}

// A stalled queue is given the whole limit from its last progress, and not much more: the
// pauses never run past the limit.
TEST(SerialFlush, StallIsMeasuredFromTheLastProgress) {
    for (const milliseconds stall : {1ms, 20ms, 500ms}) {
        SCOPED_TRACE(stall.count());
        ScriptedPort port({900, 800, 700});
        const auto drained = await_empty(port.queue(), stall);
        ASSERT_FALSE(drained.has_value());
        EXPECT_EQ(drained.error(), stall_text(stall) + ", 700 bytes not sent");
        // The last progress is the third sample, within the first 3 ms.
        const auto waited = port.now - Clock::time_point{};
        EXPECT_GE(waited, stall);
        EXPECT_LE(waited, stall + 3ms);
    }
}

// The port's side: an empty queue ends the flush at once; a line whose device has gone away
// fails it with the system's text instead of waiting.
TEST(SerialFlush, PortOfAPseudoTerminal) {
    test::PtyDevice device;
    const auto fd = open_raw(device.path(), 115200);
    ASSERT_TRUE(fd.has_value()) << fd.error();
    ASSERT_TRUE(write_all(*fd, test::bytes_of("label"), 1s).has_value());
    EXPECT_TRUE(drain(*fd, 1h).has_value());

    device.hang_up();
    const auto drained = drain(*fd, 1h);
    ASSERT_FALSE(drained.has_value());
    EXPECT_EQ(drained.error(), "Input/output error");
    close(*fd);
}

}  // namespace
}  // namespace pvo_device::tty
