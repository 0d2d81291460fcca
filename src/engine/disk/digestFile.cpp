/*
 * Feeds a file's bytes through MD5 block by block. Both digestFile forms only differ in how they
 * open the file; digestOpened then turns a bad descriptor or a failed digest into a Failure.
 */
#include "engine/disk/digestFile.h"

#include <fcntl.h>
#include <cerrno>
#include <vector>

#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "engine/disk/GameDirectory.h"

namespace quarnel {

bool digestDescriptor(int fd, Md5Digest& out) {
    Md5 md5;
    if (!md5.init()) {
        return false;
    }
    std::vector<char> block(65536);
    for (;;) {
        const ssize_t got = ::read(fd, block.data(), block.size());
        // A signal that interrupts the read must not end the input early, or the digest would
        // cover only part of the file.
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return md5.final(out);
        }
        if (!md5.update(block.data(), static_cast<std::size_t>(got))) {
            return false;
        }
    }
}

namespace {

Outcome<Md5Digest> digestOpened(const UniqueFd& fd, const QString& shown) {
    // errno still has to be the one left by the open, so nothing that may change it belongs before
    // this test.
    if (!fd) {
        Failure failure{FailureKind::FileUnreadable};
        failure.systemError = errno;
        failure.path = shown;
        return failure;
    }
    Md5Digest digest{};
    if (!digestDescriptor(fd.get(), digest)) {
        Failure failure{FailureKind::DigestFailed};
        failure.path = shown;
        return failure;
    }
    return digest;
}

}  // namespace

Outcome<Md5Digest> digestFile(const QString& path) {
    const UniqueFd fd(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    return digestOpened(fd, path);
}

Outcome<Md5Digest> digestFile(const GameDirectory& folder, const std::string& rel,
                              const QString& shown) {
    // The temporary descriptor lives until the full expression ends, so it stays open throughout
    // the digest.
    return digestOpened(folder.openForReading(rel), shown);
}

}  // namespace quarnel
