/*
 * Feeds a file's bytes through MD5 piece by piece and returns the digest, reporting failures as
 * PublishError.
 */
#include "publish/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "publish/PublishError.h"

namespace quarnel {

Md5Digest digestOfFile(const std::filesystem::path& file) {
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!fd) {
        throw PublishError(systemFailure("cannot read", file.string(), errno));
    }
    Md5 md5;
    if (!md5.init()) {
        throw PublishError("cannot digest " + file.string());
    }
    // On the heap, as 1 MiB is a lot for a thread's stack.
    std::vector<char> buffer(1 << 20);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.data(), buffer.size());
        if (got < 0) {
            // A signal interrupted the read before it delivered a byte, so it is tried again.
            if (errno == EINTR) {
                continue;
            }
            throw PublishError(systemFailure("cannot read", file.string(), errno));
        }
        // End of file; an empty file arrives here at once and gets the digest of no input.
        if (got == 0) {
            break;
        }
        if (!md5.update(buffer.data(), static_cast<std::size_t>(got))) {
            throw PublishError("cannot digest " + file.string());
        }
    }
    Md5Digest digest{};
    if (!md5.final(digest)) {
        throw PublishError("cannot digest " + file.string());
    }
    return digest;
}

}  // namespace quarnel
