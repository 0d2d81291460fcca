/*
 * Decides whether two paths of the game folder lead to one file. Device and inode settle it where
 * they can; when the inodes differ on one device, both paths are rewritten part by part with the
 * names their folders store, and the results are compared.
 */
#include "engine/disk/SameFile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QString>
#include <memory>
#include <optional>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

namespace {

QString folded(const std::string& name) {
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()))
        .normalized(QString::NormalizationForm_C)
        .toCaseFolded();
}

// The name stored in the folder `folderFd` for `name`: the name itself when the folder holds
// it, otherwise the one entry equal to it with case and composition ignored.
std::optional<std::string> storedName(int folderFd, const std::string& name) {
    // The file system is asked first, so where case counts, a name that differs only in case is
    // not accepted for a missing one.
    struct stat st {};
    if (::fstatat(folderFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return std::nullopt;
    }
    const int listFd = ::dup(folderFd);
    if (listFd < 0) {
        return std::nullopt;
    }
    // fdopendir takes over the descriptor it gets, so it is given a duplicate and the caller's
    // stays open. The duplicate shares the read position, hence the rewind.
    std::unique_ptr<DIR, int (*)(DIR*)> names(::fdopendir(listFd), &::closedir);
    if (!names) {
        ::close(listFd);
        return std::nullopt;
    }
    ::rewinddir(names.get());
    const QString wanted = folded(name);
    std::optional<std::string> found;
    while (const dirent* entry = ::readdir(names.get())) {
        const std::string stored(entry->d_name);
        if (stored == name) {
            return stored;
        }
        // A folded match is only remembered, because the exact name may still follow and wins.
        if (!found && folded(stored) == wanted) {
            found = stored;
        }
    }
    return found;
}

// `rel` with each part as its folder stores it, or nothing when a part is missing.
std::optional<std::string> resolvedName(const GameDirectory& folder, const std::string& rel) {
    std::string resolved;
    std::size_t start = 0;
    for (;;) {
        const std::size_t slash = rel.find('/', start);
        const std::string part =
            rel.substr(start, slash == std::string::npos ? rel.npos : slash - start);
        const UniqueFd dir = folder.openFolder(resolved, false);
        if (!dir) {
            return std::nullopt;
        }
        const std::optional<std::string> stored = storedName(dir.get(), part);
        if (!stored) {
            return std::nullopt;
        }
        // With "Textures" stored, "textures/t1.png" gives "Textures" first, then
        // "Textures/t1.png"; the next round opens the folder under its stored name.
        resolved += resolved.empty() ? *stored : '/' + *stored;
        if (slash == std::string::npos) {
            return resolved;
        }
        start = slash + 1;
    }
}

}  // namespace

bool sameFileOnDisk(const GameDirectory& folder, const std::string& a, const std::string& b) {
    struct stat sa {};
    struct stat sb {};
    if (!folder.status(a, sa) || !folder.status(b, sb)) {
        return false;
    }
    if (sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino) {
        return true;
    }
    if (sa.st_dev != sb.st_dev) {
        return false;
    }
    const std::optional<std::string> ra = resolvedName(folder, a);
    // Two empty results would compare equal, so `ra` must hold a name first.
    return ra && ra == resolvedName(folder, b);
}

}  // namespace quarnel
