#pragma once

#include <filesystem>

#include "common/UniqueFd.h"

namespace quarnel {

// Holds the server folder for one publish run: a second run into the same folder (from any
// process) is refused while this object lives. The lock is an flock() on the folder itself, so it
// leaves no file behind and goes with the process when it dies. Throws PublishError when the
// folder is held or cannot be opened.
class PublishLock {
  public:
    explicit PublishLock(const std::filesystem::path& serverDir);

  private:
    UniqueFd fd_;
};

}  // namespace quarnel
