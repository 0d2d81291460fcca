#include "publish/FileDigest.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "publish/PublishError.h"

namespace quarnel {

namespace {

constexpr std::size_t kDigestPiece = 1 << 20;

}  // namespace

Md5Digest digestOfFile(const std::filesystem::path& file) {
    // Without an access time to write back: a touched file's first read would store one, and
    // for thousands of small files those updates cost more than the digests. Only the file's
    // owner may ask that; anyone else reads it as usual.
    UniqueFd fd(::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME));
    if (!fd && errno == EPERM) {
        fd = UniqueFd(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    }
    if (!fd) {
        throw PublishError(systemFailure("cannot read", file.string(), errno));
    }
    Md5 md5;
    if (!md5.init()) {
        throw PublishError("cannot digest " + file.string());
    }
    // One buffer a thread, made once: a rebuilt game digests thousands of small files, and
    // zeroing a fresh MiB for each of them cost more than reading them.
    thread_local const std::unique_ptr<char[]> buffer = std::make_unique<char[]>(kDigestPiece);
    for (;;) {
        const ssize_t got = ::read(fd.get(), buffer.get(), kDigestPiece);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            throw PublishError(systemFailure("cannot read", file.string(), errno));
        }
        if (got == 0) {
            break;
        }
        if (!md5.update(buffer.get(), static_cast<std::size_t>(got))) {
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
