/*
 * Ends the life of a received temporary file, either by renaming it over its target or by
 * unlinking it. The digest is checked first, then the mode is set and the status read through the
 * open descriptor, and only then is the file closed and renamed. Names are resolved against
 * folderFd, so that descriptor is closed last on each path.
 */
#include "engine/disk/commitReceivedFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <cerrno>
#include <cstring>

namespace quarnel {

namespace {

// The length tests keep bytes that were never received out of the comparison. The literal is split
// because "\x7fELF" would take the E as a further hexadecimal digit.
bool looksExecutable(const unsigned char* head, std::size_t length) {
    return (length >= 2 && head[0] == '#' && head[1] == '!') ||
           (length >= 4 && std::memcmp(head,
                                       "\x7f"
                                       "ELF",
                                       4) == 0);
}

}  // namespace

// The temporary file is unlinked only while output is open, so a second call, or one after a
// commit, removes nothing.
void discardReceivedFile(ReceivedFile& file) {
    if (file.output) {
        file.output.reset();
        ::unlinkat(file.folderFd.get(), file.tempName.c_str(), 0);
    }
    file.folderFd.reset();
}

Failure writeFailure(const QString& path, std::size_t written, std::size_t wanted, int error) {
    Failure failure{FailureKind::WriteFailed};
    failure.path = path;
    failure.written = static_cast<std::int64_t>(written);
    failure.wanted = static_cast<std::int64_t>(wanted);
    failure.systemError = error;
    return failure;
}

std::optional<Failure> commitReceivedFile(const File& entry, bool digested, const Md5Digest& digest,
                                          ReceivedFile& file) {
    const auto notWritten = [&entry](int error) {
        Failure failure{FailureKind::FileNotWritten};
        failure.path = entry.path;
        failure.systemError = error;
        return failure;
    };
    if (!digested || digest != entry.hash) {
        discardReceivedFile(file);
        Failure failure{FailureKind::HashMismatch};
        failure.path = entry.path;
        return failure;
    }
    // The new file keeps the permissions of the one it replaces; a new program gets exec bits.
    struct stat old {};
    mode_t mode = 0;
    bool setMode = false;
    if (::fstatat(file.folderFd.get(), file.finalName.c_str(), &old, AT_SYMLINK_NOFOLLOW) == 0 &&
        S_ISREG(old.st_mode)) {
        mode = old.st_mode & 07777;
        setMode = true;
    } else if (looksExecutable(file.head, file.headLength)) {
        struct stat fresh {};
        if (::fstat(file.output.get(), &fresh) == 0) {
            // Each read bit is copied to the execute bit of the same class: 0644 becomes 0755, and
            // 0600 becomes 0700.
            mode = (fresh.st_mode & 07777) | ((fresh.st_mode & 0444) >> 2);
            setMode = true;
        }
    }
    if (setMode && ::fchmod(file.output.get(), mode) != 0) {
        // Saved first, because the calls that clean up may change errno.
        const int error = errno;
        discardReceivedFile(file);
        return notWritten(error);
    }
    file.placed.reset();
    struct stat written {};
    const bool known = ::fstat(file.output.get(), &written) == 0;
    // Closing can report a write error that was held back, so it must succeed before the target is
    // replaced. Output is empty from here on, and discardReceivedFile would skip the unlink; the
    // failure paths below therefore unlink by hand.
    if (file.output.reset() != 0) {
        const int error = errno;
        ::unlinkat(file.folderFd.get(), file.tempName.c_str(), 0);
        file.folderFd.reset();
        return writeFailure(entry.path, 0, 0, error);
    }
    if (::renameat(file.folderFd.get(), file.tempName.c_str(), file.folderFd.get(),
                   file.finalName.c_str()) != 0) {
        const int error = errno;
        ::unlinkat(file.folderFd.get(), file.tempName.c_str(), 0);
        file.folderFd.reset();
        return notWritten(error);
    }
    file.folderFd.reset();
    if (known) {
        file.placed = PlacedStatus{static_cast<std::int64_t>(written.st_size),
                                   static_cast<std::int64_t>(written.st_mtim.tv_sec) * 1000000000 +
                                       written.st_mtim.tv_nsec};
    }
    return std::nullopt;
}

}  // namespace quarnel
