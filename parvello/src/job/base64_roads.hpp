#pragma once
// The roads by which the bulk of a valid base64 text is decoded: 64 symbols at a time in
// AVX-512 registers with byte permutes (a block left over going 32 at a time in AVX2 registers),
// 32 at a time in AVX2 registers, or four groups at a time in general registers. decode_base64
// takes the widest road the processor has; decode_base64_on takes the road it is given, so that
// tests and the fuzz target can run every road the processor has, not only the one it picks.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

namespace parvello {

enum class Base64Road { scalar, avx2, avx512 };

inline constexpr Base64Road kBase64Roads[] = {Base64Road::scalar, Base64Road::avx2, Base64Road::avx512};

// "scalar", "avx2" or "avx512".
std::string_view base64_road_name(Base64Road road) noexcept;

// Whether the processor the program runs on has the instructions of `road`; scalar always.
bool processor_has(Base64Road road) noexcept;

// The widest road the processor has.
Base64Road widest_base64_road() noexcept;

// What decode_base64 gives, with the whole blocks of valid text decoded on `road`, which the
// processor must have.
std::expected<std::vector<std::uint8_t>, std::string> decode_base64_on(Base64Road road, std::string_view text);

}  // namespace parvello
