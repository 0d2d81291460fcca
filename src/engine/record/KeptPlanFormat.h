#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>

#include "common/Md5Digest.h"

// The layout of "quarnel-plan.kept", shared by its writer (KeptPlan) and its reader
// (KeptPlanView); the format itself is described with KeptPlan.
namespace quarnel::keptplan {

inline constexpr std::string_view head = "quarnel-kept-plan 1\n";
inline constexpr char fileName[] = "quarnel-plan.kept";
inline constexpr std::uint32_t orderMark = 0x01020304;
// The plan of the largest list the engine accepts is smaller than the list.
inline constexpr off_t maxPlanBytes = 65LL * 1024 * 1024;
// The order mark, the body's length and its check.
inline constexpr std::size_t preamble = head.size() + 4 + 8 + 8;

// One entry's fixed part.
struct Record {
    std::uint8_t critical;
    std::uint8_t once;
    std::uint16_t unused;
    std::uint32_t pathLength;
    Md5Digest hash;
    std::int64_t size;
    std::uint64_t timestamp;
    std::int64_t length;
};
static_assert(sizeof(Record) == 48);

inline std::uint64_t checkOf(std::string_view body) {
    return std::hash<std::string_view>{}(body);
}

}  // namespace quarnel::keptplan
