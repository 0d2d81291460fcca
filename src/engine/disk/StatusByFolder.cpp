/*
 * Answers each query from a single cached folder descriptor, swapped when the path's parent
 * changes. A failed open is cached too, so its errno is replayed for the next files of that
 * folder.
 */
#include "engine/disk/StatusByFolder.h"

#include <fcntl.h>

#include <cerrno>
#include <string_view>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

bool StatusByFolder::status(const std::string& path, struct stat& out) {
    const std::size_t cut = path.rfind('/');
    const std::string_view parent =
        cut == std::string::npos ? std::string_view() : std::string_view(path).substr(0, cut);
    // The flag tells the first call apart: a file at the root has an empty parent, which equals
    // the initial parent_.
    if (!opened_ || parent != parent_) {
        parent_.assign(parent);
        errno = 0;
        fd_ = folder_.openFolder(parent_, false);
        openError_ = fd_.valid() ? 0 : errno;
        opened_ = true;
    }
    if (!fd_.valid()) {
        if (openError_ == ENOENT || openError_ == ENOTDIR) {
            errno = openError_;  // no such folder: none of its files is there
            return false;
        }
        return folder_.status(path, out);
    }
    const char* name = path.c_str() + (cut == std::string::npos ? 0 : cut + 1);
    if (::fstatat(fd_.get(), name, &out, AT_SYMLINK_NOFOLLOW) != 0) {
        return false;
    }
    return !S_ISLNK(out.st_mode) || folder_.status(path, out);
}

}  // namespace quarnel
