#include "engine/disk/OutputBound.h"

#include <sys/statvfs.h>
#include <cerrno>

#include "engine/manifest/File.h"

namespace quarnel {

OutputBound::OutputBound(const File& entry, int fd) : length_(entry.length) {
    if (length_ < 0) {
        fd_ = fd;
        roomUntil_ = 0;
    }
}

int OutputBound::allows(std::uint64_t written, std::size_t more) {
    const std::uint64_t total = written + more;
    if (length_ >= 0) {
        return total > static_cast<std::uint64_t>(length_) ? pastLength : 0;
    }
    if (fd_ < 0 || total <= roomUntil_) {
        return 0;
    }
    struct statvfs fs {};
    if (::fstatvfs(fd_, &fs) != 0) {
        roomUntil_ = std::numeric_limits<std::uint64_t>::max();  // unknown: the writes tell
        return 0;
    }
    const std::uint64_t available = static_cast<std::uint64_t>(fs.f_bavail) * fs.f_frsize;
    const std::uint64_t keep = static_cast<std::uint64_t>(freeSpaceMargin) + more;
    if (available < keep) {
        return ENOSPC;
    }
    // Other entries may be written to the same file system meanwhile: half of the room is
    // taken on trust, then the free space is read again.
    roomUntil_ = total + (available - keep) / 2;
    return 0;
}

}  // namespace quarnel
