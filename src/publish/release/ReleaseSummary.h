#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "publish/release/ReleaseHistory.h"

namespace quarnel {

// An entry of the list players will read. A dry run does not know the .bz2 of a file it would
// compress, nor always its digest: such an entry counts with its whole length and `exact` false.
struct PlannedEntry {
    std::string path;
    std::string md5;  // lower-case hex; empty when not known (a file new to the server)
    std::uint64_t size = 0;
    bool self = false;
    bool exact = true;
    bool once = false;  // a player who has the file never fetches it again
};

// A patch players at `from` may fetch instead of the entry's .bz2.
struct PlannedPatch {
    std::string path;
    std::string from;
    std::uint64_t size = 0;
};

// What one kind of player downloads.
struct DownloadFigure {
    std::string who;            // "a new player", "a player at release 3 (1.4.2)"
    std::size_t files = 0;      // entries to fetch
    std::uint64_t whole = 0;    // bytes without patches
    std::uint64_t patched = 0;  // bytes with the patches there are
    bool exact = true;          // false when a figure counts a file by its whole length
};

// What a new player (every game file, the launcher's entry not: they have it) and a player at
// each kept release (entries whose digest differs from that release's, the launcher's
// included, but not once entries that release had) will download.
std::vector<DownloadFigure> downloadFigures(
    const std::vector<PlannedEntry>& list, const std::vector<PlannedPatch>& patches,
    const std::vector<std::pair<Release, std::vector<ReleaseEntry>>>& releases);

// The same for the server folder as it is: files.xml and patches.xml read there, the kept
// releases from the history (empty: none).
std::vector<DownloadFigure> downloadFiguresOf(const std::filesystem::path& serverDir,
                                              const std::filesystem::path& historyDir);

// The kept releases with their entries (those whose list still reads).
std::vector<std::pair<Release, std::vector<ReleaseEntry>>> keptReleases(
    const std::filesystem::path& historyDir);

// Lines for the operator: "players will download:" and one line per figure.
std::string describeDownloads(const std::vector<DownloadFigure>& figures);

}  // namespace quarnel
