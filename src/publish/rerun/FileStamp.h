#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <optional>

namespace quarnel {

// What stat() tells of a file or folder that changes whenever it is written, replaced, renamed
// into place or has its times set: a content change always moves the change time (ctime), which
// no caller can set back, and a file put in its place has another inode.
struct FileStamp {
    uint64_t device = 0;
    uint64_t inode = 0;
    uint64_t size = 0;
    int64_t mtimeSec = 0;
    int64_t mtimeNsec = 0;
    int64_t ctimeSec = 0;
    int64_t ctimeNsec = 0;

    bool operator==(const FileStamp&) const = default;
};

FileStamp stampOf(const struct stat& info);

// The stamp of `path` (links followed), or nothing when it cannot be read.
std::optional<FileStamp> stampOfPath(const char* path);

}  // namespace quarnel
