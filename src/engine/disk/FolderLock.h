#pragma once

#include "common/UniqueFd.h"

namespace quarnel {

class GameDirectory;

// The right of one update job at a time to change a game folder: an exclusive flock(2) on the
// file ".quarnel.lock" in the folder. The file exists only while a job holds it: the holder
// removes it before letting go, and a job that locked a file already removed tries again. The
// lock ends with the object, and with the process however it ends.
class FolderLock {
  public:
    enum class Result {
        Held,       // this object holds the lock
        Busy,       // another job holds it (tryLock only)
        Unlockable  // the lock file cannot be made or locked (a folder that is not writable):
                    // the job goes on without it
    };

    FolderLock() = default;
    ~FolderLock();
    FolderLock(FolderLock&&) noexcept = default;
    FolderLock& operator=(FolderLock&&) noexcept;
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;

    // Takes the lock of `folder` if no other job holds it.
    Result tryLock(const GameDirectory& folder);
    // Takes the lock of `folder`, waiting as long as another job holds it.
    Result lock(const GameDirectory& folder);

    bool held() const { return static_cast<bool>(file_); }

    static constexpr char fileName[] = ".quarnel.lock";

  private:
    Result take(const GameDirectory& folder, bool wait);
    void release();

    UniqueFd folder_;
    UniqueFd file_;
};

}  // namespace quarnel
