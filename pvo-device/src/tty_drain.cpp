#include "tty_drain.hpp"

#include <algorithm>
#include <utility>

namespace pvo_device::tty {
namespace {

using std::chrono::milliseconds;

// The queue is sampled after a pause that doubles up to the longest: a short label at a fast
// rate is seen sent at once, a long one at a slow rate is not sampled needlessly often.
constexpr milliseconds kFirstDrainPause{1};
constexpr milliseconds kLongestDrainPause{16};

}  // namespace

std::string stall_text(milliseconds stall) {
    return "timed out: the device took no byte for " + std::to_string(stall.count()) + " ms";
}

std::expected<void, std::string> await_empty(const OutputQueue& queue, milliseconds stall) {
    auto queued = queue.queued();
    if (!queued) return std::unexpected(std::move(queued.error()));
    auto stalled = Deadline::after(stall, queue.now());
    milliseconds pause = kFirstDrainPause;
    while (*queued > 0) {
        const auto now = queue.now();
        if (stalled.passed(now)) {
            return std::unexpected(stall_text(stall) + ", " + std::to_string(*queued) + " bytes not sent");
        }
        if (auto paused = queue.pause(std::min(pause, stalled.left(now))); !paused) {
            return std::unexpected(std::move(paused.error()));
        }
        pause = std::min(pause * 2, kLongestDrainPause);
        const std::size_t before = *queued;
        queued = queue.queued();
        if (!queued) return std::unexpected(std::move(queued.error()));
        if (*queued < before) stalled = Deadline::after(stall, queue.now());
    }
    return {};
}

}  // namespace pvo_device::tty
