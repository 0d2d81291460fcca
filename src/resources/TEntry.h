#pragma once

#include <cstdint>

namespace quarnel {

// One 12-byte record of an image pack's entry table, little-endian as stored.
struct TEntry {
    std::int32_t id = 0;        // the id a picture is asked for by; may be negative
    std::int32_t reserved = 0;  // neither read nor checked
    std::int32_t offset = 0;    // of the picture's PNG stream from the start of the payload
};

inline constexpr int kEntrySize = 12;
inline constexpr int kPackTrailerSize = 20;  // SHA-1 of the payload, also the scrambling key

}  // namespace quarnel
