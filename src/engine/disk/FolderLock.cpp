#include "engine/disk/FolderLock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <cerrno>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

FolderLock::~FolderLock() {
    release();
}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
    if (this != &other) {
        release();
        folder_ = std::move(other.folder_);
        file_ = std::move(other.file_);
    }
    return *this;
}

FolderLock::Result FolderLock::tryLock(const GameDirectory& folder) {
    return take(folder, false);
}

FolderLock::Result FolderLock::lock(const GameDirectory& folder) {
    return take(folder, true);
}

FolderLock::Result FolderLock::take(const GameDirectory& folder, bool wait) {
    release();
    UniqueFd dir = folder.openFolder(std::string(), false);
    if (!dir) {
        return Result::Unlockable;
    }
    for (;;) {
        UniqueFd file(
            ::openat(dir.get(), fileName, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
        if (!file) {
            return Result::Unlockable;
        }
        int rc;
        do {
            rc = ::flock(file.get(), LOCK_EX | (wait ? 0 : LOCK_NB));
        } while (rc != 0 && errno == EINTR);
        if (rc != 0) {
            return errno == EWOULDBLOCK ? Result::Busy : Result::Unlockable;
        }
        // The holder before may have removed the file between our open and our lock: the lock
        // counts only on the file that still has the name.
        struct stat locked {};
        struct stat named {};
        if (::fstat(file.get(), &locked) == 0 &&
            ::fstatat(dir.get(), fileName, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino) {
            folder_ = std::move(dir);
            file_ = std::move(file);
            return Result::Held;
        }
    }
}

void FolderLock::release() {
    if (file_) {
        // Removed while still held, so a job that opens the name later makes a new file.
        ::unlinkat(folder_.get(), fileName, 0);
        file_.reset();
    }
    folder_.reset();
}

}  // namespace quarnel
