#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace quarnel {

// The lowest bandwidth cap a player can set, in bytes a second: above the trickle floor of
// game-file transfers, so that a capped transfer is never taken for a trickling server.
constexpr std::int64_t minimumRateCap = 2048;

// A bandwidth cap as the player writes it: whole bytes a second, or a number with the suffix K
// or M (either case; 1024 and 1048576 bytes; "1.5M" is allowed). Nothing when the text is not
// such a rate, or is under minimumRateCap, or is absurdly large (over 1 TiB a second).
std::optional<std::int64_t> parseRate(std::string_view text);

}  // namespace quarnel
