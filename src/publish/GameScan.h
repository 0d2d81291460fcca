#pragma once

#include <sys/stat.h>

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

// Every file under gameDir, in no particular order. Symbolic links to files are published as the
// files they point to. Collects every problem before failing: names that cannot be published
// (see gamePathProblem), two names that clients would take for the same file (case ignored),
// links to folders, broken links and special files. Throws PublishError listing them all.
// Folders without anything in them cannot be published (files.xml lists files only): their
// paths go to `emptyFolders` when given.
std::vector<ScannedFile> scanGame(const std::filesystem::path& gameDir,
                                  std::vector<std::string>* emptyFolders = nullptr);

}  // namespace quarnel
