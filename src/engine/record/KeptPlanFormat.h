#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "common/Md5Digest.h"

// The layout of "quarnel-plan.kept", shared by its writer (KeptPlan) and its reader
// (KeptPlanView); the format itself is described with KeptPlan.
namespace quarnel::keptplan {

inline constexpr std::string_view head = "quarnel-kept-plan 3\n";
inline constexpr char fileName[] = "quarnel-plan.kept";
inline constexpr std::uint32_t orderMark = 0x01020304;
// The plan of the largest list the engine accepts is smaller than the list.
inline constexpr off_t maxPlanBytes = 65LL * 1024 * 1024;
// The order mark, the body's length and its check.
inline constexpr std::size_t preamble = head.size() + 4 + 8 + 8;

// One entry's fixed part (the pack names, each a 32-bit length and its bytes after their
// 32-bit count, come before the records). `pathOffset` is where its path begins among the paths
// (after the launcher's own), so that any entry is read without walking the ones before it.
struct Record {
    std::uint8_t critical;
    std::uint8_t once;
    std::uint16_t unused;
    std::uint32_t pathLength;
    Md5Digest hash;
    std::int64_t size;
    std::uint64_t timestamp;
    std::int64_t length;
    std::uint32_t pathOffset;
    // The length of the entry's .zst when the list names one below 4 GiB; 0 otherwise (and in
    // plans written before it, where these bytes were unused): such an entry comes as its .bz2.
    std::uint32_t zstdSize;
    // The entry's pack: 1 + its place in the pack names (0: none), and where its stream begins.
    std::uint32_t pack;
    std::uint32_t unused2;
    std::int64_t packOffset;
};
static_assert(sizeof(Record) == 72);

// The body's check: finds a file damaged or cut, not one made to deceive (the plan lies in the
// player's own folder, which the player can change anyway). Four lanes of multiply and shift
// over 8-byte words, each step a bijection of its lane, so a change anywhere changes the result;
// megabytes take well under a millisecond.
inline std::uint64_t checkOf(std::string_view body) {
    constexpr std::uint64_t k = 0x9E3779B97F4A7C15ULL;
    std::uint64_t lane[4] = {1, 2, 3, 4};
    std::size_t at = 0;
    for (; at + 32 <= body.size(); at += 32) {
        for (int l = 0; l < 4; ++l) {
            std::uint64_t word = 0;
            std::memcpy(&word, body.data() + at + 8 * l, 8);
            lane[l] = (lane[l] ^ word) * k;
            lane[l] ^= lane[l] >> 29;
        }
    }
    std::uint64_t h = (body.size() + 1) * k;
    for (; at < body.size(); ++at) {
        h = (h ^ static_cast<unsigned char>(body[at])) * k;
    }
    for (const std::uint64_t l : lane) {
        h = (h ^ l) * k;
        h ^= h >> 31;
    }
    return h;
}

}  // namespace quarnel::keptplan
