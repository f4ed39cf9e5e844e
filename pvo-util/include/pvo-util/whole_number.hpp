#pragma once
// A text that is one whole number and nothing else.
#include <charconv>
#include <optional>
#include <string_view>
#include <system_error>

namespace pvo_util {

// `text` read as one whole number in `base`: digits only, no sign, no blanks. None for an empty
// text, a stray character or a number beyond `Number`.
template <typename Number>
std::optional<Number> whole_number(std::string_view text, int base = 10) {
    Number value{};
    const char* end = text.data() + text.size();
    const auto [stop, ec] = std::from_chars(text.data(), end, value, base);
    if (text.empty() || ec != std::errc{} || stop != end) return std::nullopt;
    return value;
}

}  // namespace pvo_util
