/*
 * Works out the peak extra space of a plan and weighs it against what the file system offers. One
 * StatusByFolder serves the whole loop, so a plan in path order reuses each opened folder while
 * the old sizes are read.
 */
#include "engine/disk/checkDiskSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <algorithm>

#include "engine/disk/GameDirectory.h"
#include "engine/disk/StatusByFolder.h"

namespace quarnel {

namespace {

// The size of the regular file at the entry's path; 0 when there is none.
std::int64_t oldSize(StatusByFolder& status, const File& entry) {
    struct stat st {};
    if (!status.status(entry.diskPath().toUtf8().toStdString(), st) || !S_ISREG(st.st_mode)) {
        return 0;
    }
    return static_cast<std::int64_t>(st.st_size);
}

}  // namespace

std::optional<std::int64_t> spaceNeeded(const GameDirectory& folder, const PlanList& plan) {
    std::int64_t growth = 0;
    std::int64_t besideOld = 0;
    StatusByFolder status(folder);
    for (const File& entry : plan) {
        if (entry.length < 0) {
            return std::nullopt;
        }
        const std::int64_t old = oldSize(status, entry);
        growth += std::max<std::int64_t>(0, entry.length - old);
        // Entries of 100 over 60 and 50 over 80 bytes give growth 40 + 0 and besideOld max(60, 50)
        // = 60, so 100 in all: the first needs its full length while its old file stays.
        besideOld = std::max(besideOld, std::min(entry.length, old));
    }
    return growth + besideOld;
}

std::optional<Failure> checkDiskSpace(const GameDirectory& folder, const PlanList& plan) {
    const std::optional<std::int64_t> needed = spaceNeeded(folder, plan);
    if (!needed || *needed == 0) {
        return std::nullopt;
    }
    struct statvfs fs {};
    if (::statvfs(folder.rootPath().toLocal8Bit().constData(), &fs) != 0) {
        return std::nullopt;
    }
    // The blocks are counted in units of f_frsize, not f_bsize.
    const auto available =
        static_cast<std::int64_t>(fs.f_bavail) * static_cast<std::int64_t>(fs.f_frsize);
    if (*needed <= available) {
        return std::nullopt;
    }
    Failure failure{FailureKind::SpaceShort};
    failure.path = folder.rootPath();
    failure.wanted = *needed;
    failure.available = available;
    return failure;
}

}  // namespace quarnel
