#pragma once
// Waiting for a port's output queue to empty, by the stall rule of every serial write: the
// wait goes on while the queue shrinks, however slow the line, and fails once it has not shrunk
// for the stall limit. The kernel's own wait (tcdrain) has no limit, so an adapter that stops
// sending would hold the job for ever. No OS call here: the port is reached through the
// functions of an `OutputQueue`, so the rule is tested with a queue that never empties.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <string>

#include "deadline.hpp"

namespace pvo_device::tty {

struct OutputQueue {
    // Bytes written to the port that it has not sent yet, or the reason they cannot be counted.
    std::function<std::expected<std::size_t, std::string>()> queued;
    // Waits for the time given, or less; fails when the device has gone away.
    std::function<std::expected<void, std::string>(std::chrono::milliseconds)> pause;
    std::function<Clock::time_point()> now = [] { return Clock::now(); };
};

// The reason of a write or flush that timed out:
// "timed out: the device took no byte for <stall> ms".
std::string stall_text(std::chrono::milliseconds stall);

// Returns once the queue is empty. Fails when it has not shrunk for `stall`, with the stall
// text followed by ", <n> bytes not sent", or with the reason of a failed count or pause.
std::expected<void, std::string> await_empty(const OutputQueue& queue, std::chrono::milliseconds stall);

}  // namespace pvo_device::tty
