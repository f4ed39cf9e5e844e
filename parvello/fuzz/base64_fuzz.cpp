// libFuzzer target for the strict base64 decoder. Three properties:
// - the input as text: decoding never crashes; what decodes is the one canonical encoding of
//   its bytes (encoding them again gives the input back); what is refused names its fault in
//   one of the decoder's four forms;
// - the input as bytes: encoding them and decoding the result gives them back;
// - the decoder gives exactly what the exact decoder behind its fault messages gives.
// The last two hold on each road of valid text this processor has, not only the widest one
// that the decoder itself takes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <string_view>

#include "base64_encoder.hpp"
#include "job/base64_exact.hpp"
#include "job/base64_roads.hpp"
#include "parvello/base64.hpp"

namespace {

using parvello::test::encode_base64;

bool known_fault(std::string_view message) {
    return message == "Invalid padding" || message.starts_with("Invalid input length: ") ||
           message.starts_with("Invalid symbol ") || message.starts_with("Invalid last symbol ");
}

}  // namespace

// Says once, at the start, which roads this run covers.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (const parvello::Base64Road road : parvello::kBase64Roads) {
        const std::string_view name = parvello::base64_road_name(road);
        std::fprintf(stderr, "base64 road %.*s: %s\n", static_cast<int>(name.size()), name.data(),
                     parvello::processor_has(road) ? "run" : "skipped, this processor lacks its instructions");
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::span<const std::uint8_t> bytes(data, size);
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const auto exact = parvello::decode_base64_exact(text);
    if (parvello::decode_base64(text) != exact) std::abort();
    if (exact) {
        if (encode_base64(*exact) != text) std::abort();
    } else if (!known_fault(exact.error())) {
        std::abort();
    }

    const std::string encoded = encode_base64(bytes);
    for (const parvello::Base64Road road : parvello::kBase64Roads) {
        if (!parvello::processor_has(road)) continue;
        if (parvello::decode_base64_on(road, text) != exact) std::abort();
        const auto round_trip = parvello::decode_base64_on(road, encoded);
        if (!round_trip || !std::equal(round_trip->begin(), round_trip->end(), bytes.begin(), bytes.end())) {
            std::abort();
        }
    }
    return 0;
}
