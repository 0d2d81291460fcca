#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel {

// 1 to 16 hexadecimal digits (either case, no prefix) as the low bits of a 64-bit value, the way
// the update list spells a timestamp's bits; nullopt for anything else.
std::optional<std::uint64_t> hexBits(std::string_view text);

}  // namespace quarnel
