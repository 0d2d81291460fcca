/*
 * Reads a short hexadecimal text into a 64-bit number, refusing the whole text at the first
 * character that is not a digit.
 */
#include "common/HexBits.h"

namespace quarnel {

std::optional<std::uint64_t> hexBits(std::string_view text) {
    if (text.empty() || text.size() > 16) {
        return std::nullopt;
    }
    std::uint64_t bits = 0;
    for (const char c : text) {
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        if (v < 0) {
            return std::nullopt;
        }
        // "1f" gives 1, then 1 * 16 + 15 = 31. Sixteen digits fill the 64 bits exactly, so the
        // length limit keeps digits from being shifted out.
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    return bits;
}

}  // namespace quarnel
