#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <unordered_set>

#include "publish/PublishIndex.h"

namespace quarnel {

// What the last run left in a server folder: its index, and which of the .bz2 files it lists
// are no longer there as it left them.
struct PreviousRun {
    PublishIndex index;
    // Why the index did not read (see PublishIndex::load), or empty.
    std::string problem;
    // Game paths (views of index.records' keys) whose .bz2 is missing, is not a regular file or
    // has another size than recorded. Every record counts as gone when the server folder does
    // not exist or cannot be opened.
    std::unordered_set<std::string_view> bz2Gone;

    PreviousRun() = default;
    PreviousRun(PreviousRun&&) = default;
    PreviousRun& operator=(PreviousRun&&) = default;
    PreviousRun(const PreviousRun&) = delete;
    PreviousRun& operator=(const PreviousRun&) = delete;
};

// Reads SERVER_DIR/kIndexFileName and looks up each listed .bz2 (one stat each, relative to the
// folder). Meant to run beside the scan of the game folder, so the two walks share the cores.
// Does not throw.
PreviousRun loadPreviousRun(const std::filesystem::path& serverDir);

}  // namespace quarnel
