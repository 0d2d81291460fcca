#pragma once

#include <sys/stat.h>

#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace quarnel {

// One file found in the game folder.
struct ScannedFile {
    std::string path;              // relative, UTF-8, '/' between folders
    std::filesystem::path source;  // where to read it
    struct stat info {};           // its state when scanned (links followed)
};

// What the scan refuses besides names and special files.
struct ScanRules {
    // A link to a file outside the game folder is refused unless this is set (a link may lead
    // anywhere, a key file say, whose content would be served to everyone).
    bool followOutsideLinks = false;
    // Files modified more than a day after this (seconds since the epoch) are refused: clients
    // would take the date for the newest they applied and trust it over later changes.
    std::time_t now = std::time(nullptr);
};

// Every file under gameDir (a resolved path), in no particular order. Symbolic links to files are
// published as the files they point to. Collects every problem before failing: names that cannot
// be published (see gamePathProblem), two names that clients would take for the same file (case
// ignored), links to folders, broken links, links leading out of the game folder, special files
// and modification times in the future (see ScanRules). Throws PublishError listing them all.
// Folders without anything in them cannot be published (files.xml lists files only): their
// paths go to `emptyFolders` when given.
std::vector<ScannedFile> scanGame(const std::filesystem::path& gameDir,
                                  std::vector<std::string>* emptyFolders = nullptr,
                                  const ScanRules& rules = {});

}  // namespace quarnel
