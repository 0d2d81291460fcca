#pragma once

#include <sys/stat.h>

#include <string>

#include "common/UniqueFd.h"

namespace quarnel {

class GameDirectory;

// The status of many files of the game folder, taken folder by folder: when the paths come
// grouped by folder (path order), each folder is opened once (beneath the game folder) and each
// of its files is asked by name, one call each instead of an open, a status and a close. A
// folder that does not exist answers for all its files without a call. A link goes the long way
// (GameDirectory::status, which follows it only while it stays inside).
class StatusByFolder {
  public:
    explicit StatusByFolder(const GameDirectory& folder) : folder_(folder) {}

    // As GameDirectory::status for `path` ("/" between folders): false with errno when nothing
    // is there.
    bool status(const std::string& path, struct stat& out);

  private:
    const GameDirectory& folder_;
    bool opened_ = false;
    int openError_ = 0;  // why the current folder could not be opened
    std::string parent_;
    UniqueFd fd_;
};

}  // namespace quarnel
