/*
 * Turns the result of stat() into the numbers by which files are later compared, seconds and
 * nanoseconds kept apart.
 */
#include "publish/rerun/FileStamp.h"

namespace quarnel {

FileStamp stampOf(const struct stat& info) {
    // Filled by position, so the order here must follow the fields of FileStamp.
    return FileStamp{static_cast<uint64_t>(info.st_dev),
                     static_cast<uint64_t>(info.st_ino),
                     static_cast<uint64_t>(info.st_size),
                     info.st_mtim.tv_sec,
                     info.st_mtim.tv_nsec,
                     info.st_ctim.tv_sec,
                     info.st_ctim.tv_nsec};
}

std::optional<FileStamp> stampOfPath(const char* path) {
    struct stat info {};
    // Whatever the reason for the failure, the caller sees the file as absent.
    if (::stat(path, &info) != 0) {
        return std::nullopt;
    }
    return stampOf(info);
}

}  // namespace quarnel
