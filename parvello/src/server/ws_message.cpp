#include "pvo-util/text.hpp"
#include "server/ws.hpp"

namespace parvello {

std::expected<DecodedJob, JobEvent> read_ws_job(std::shared_ptr<const void> keeper, std::string_view text,
                                                bool binary) {
    // Text messages are checked by the stream itself: one that is not UTF-8 fails the read.
    if (binary && !pvo_util::is_valid_utf8(text)) {
        return std::unexpected(JobEvent{JobEvent::Error{"websocket binary must be UTF-8 JSON"}});
    }
    auto envelope = read_job_envelope(std::move(keeper), text, ReadMode::WebSocketMessage);
    if (!envelope) return std::unexpected(JobEvent{JobEvent::Error{"invalid job JSON: " + envelope.error().message()}});
    // Decoded while the text is fresh in this thread's cache from the read above.
    return decode_job(std::move(*envelope));
}

}  // namespace parvello
