/*
 * Ties a tmpfs mount to an object's lifetime; a refused mount is recorded in error instead of
 * thrown.
 */
#include "support/MountedTmpfs.h"

#include <sys/mount.h>
#include <cerrno>

namespace quarnel::test {

MountedTmpfs::MountedTmpfs(const std::filesystem::path& folder, const std::string& options,
                           unsigned long flags)
    : folder_(folder) {
    std::filesystem::create_directories(folder);
    if (::mount("tmpfs", folder.c_str(), "tmpfs", flags, options.c_str()) != 0) {
        error = errno;
    }
}

MountedTmpfs::~MountedTmpfs() {
    // Unmounting after a refused mount could detach whatever was already mounted there.
    if (error == 0) {
        ::umount2(folder_.c_str(), MNT_DETACH);
    }
}

}  // namespace quarnel::test
