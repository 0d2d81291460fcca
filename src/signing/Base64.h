#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quarnel {

// Standard base64 (RFC 4648 alphabet with '+' and '/', '=' padding), no line breaks.
std::string base64Encode(std::span<const std::uint8_t> bytes);

// The strict reverse: only the alphabet, a length that is a multiple of 4, padding only at the
// end, and unused bits zero, so every byte string has exactly one accepted text. Nothing for any
// other text.
std::optional<std::vector<std::uint8_t>> base64Decode(std::string_view text);

}  // namespace quarnel
