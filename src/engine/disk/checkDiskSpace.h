#pragma once

#include <cstdint>
#include <optional>

#include "engine/failure/Failure.h"
#include "engine/manifest/File.h"

namespace quarnel {

class GameDirectory;

// The most the game folder's file system must hold at once, in bytes, beyond what it holds now,
// while `plan` is fetched: each entry is written whole to a temporary file before it replaces
// its old file, so the peak is the growth of every entry (new length less old size, where
// positive) plus the largest new length that still sits beside its old file. Nothing when an
// entry's length is unknown (a list written without lengths).
std::optional<std::int64_t> spaceNeeded(const GameDirectory& folder, const PlanList& plan);

// SpaceShort when the plan needs more than the folder's file system has free (for this user),
// naming the folder, the bytes needed and the bytes free; nothing when it fits, when the lengths
// are unknown, or when the free space cannot be read.
std::optional<Failure> checkDiskSpace(const GameDirectory& folder, const PlanList& plan);

}  // namespace quarnel
