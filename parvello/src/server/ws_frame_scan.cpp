/*
 * Follows a client's WebSocket frames across calls of take. A partly read header waits in header_,
 * and payload is counted down in payload_left_ without being looked at, so a frame longer than
 * limit_ is caught by its header alone. header_size and payload_length read the header's second
 * byte and any extended length that follows it.
 */
#include "server/ws_frame_scan.hpp"

#include <algorithm>

namespace parvello {

std::size_t FrameScan::header_size() const noexcept {
    const std::uint8_t length = header_[1] & 0x7f;
    const std::size_t extended = length == 126 ? 2 : length == 127 ? 8 : 0;
    const std::size_t mask = (header_[1] & 0x80) ? 4 : 0;
    // At most 2 + 8 + 4 = 14 bytes, which is what header_ holds.
    return 2 + extended + mask;
}

std::uint64_t FrameScan::payload_length() const noexcept {
    const std::uint8_t length = header_[1] & 0x7f;
    if (length < 126) return length;
    const std::size_t bytes = length == 126 ? 2 : 8;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value = (value << 8) | header_[2 + i];  // network order
    return value;
}

std::size_t FrameScan::take(std::span<const std::uint8_t> bytes) noexcept {
    if (refused_) return 0;
    std::size_t at = 0;
    std::size_t header_start = 0;  // where the header being read began in these bytes
    while (at < bytes.size()) {
        if (payload_left_ > 0) {
            const std::size_t skipped =
                static_cast<std::size_t>(std::min<std::uint64_t>(payload_left_, bytes.size() - at));
            at += skipped;
            payload_left_ -= skipped;
            continue;
        }
        if (header_taken_ == 0) header_start = at;
        header_[header_taken_++] = bytes[at++];
        // Bytes 0x81 0xFE announce two length bytes and a mask key, so that header is complete
        // only at 8 bytes.
        if (header_taken_ < 2 || header_taken_ < header_size()) continue;
        header_taken_ = 0;
        payload_left_ = payload_length();
        const bool control = (header_[0] & 0x08) != 0;           // opcodes 8 to 15
        // A control frame between data frames leaves an open message open.
        if (!control) message_open_ = (header_[0] & 0x80) == 0;  // FIN ends the message
        if (payload_left_ > limit_) {
            refused_ = true;
            // When the header began in an earlier call, header_start stays 0, so none of these
            // bytes pass.
            return header_start;
        }
    }
    return bytes.size();
}

}  // namespace parvello
