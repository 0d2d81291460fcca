#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "publish/release/ReleaseHistory.h"

namespace quarnel {

// An entry of the list players will read.
struct PlannedEntry {
    std::string path;
    std::string md5;         // lower-case hex
    std::uint64_t size = 0;  // of its .bz2
    bool self = false;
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

// The same for a files.xml and a patches.xml (empty: none) given as text.
std::vector<DownloadFigure> downloadFiguresOfLists(
    const std::string& list, const std::string& patchList,
    const std::vector<std::pair<Release, std::vector<ReleaseEntry>>>& releases);

// What a publish that writes `list` and `patchList` will report once it has recorded its release
// (`label`, `restores`, the last `keep` kept) in the history at `historyDir`: a dry run's
// figures, the same as the publish's. Reads only.
std::vector<DownloadFigure> plannedDownloadFigures(const std::string& list,
                                                   const std::string& patchList,
                                                   const std::filesystem::path& historyDir,
                                                   const std::string& label, unsigned restores,
                                                   unsigned keep);

// The kept releases with their entries (those whose list still reads).
std::vector<std::pair<Release, std::vector<ReleaseEntry>>> keptReleases(
    const std::filesystem::path& historyDir);

// Lines for the operator: "players will download:" and one line per figure.
std::string describeDownloads(const std::vector<DownloadFigure>& figures);

}  // namespace quarnel
