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

bool digestFile(const QString& path, Md5Digest& out, const ShowMessage& show) {
    const UniqueFd fd(::open(path.toUtf8().constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd) {
        const int error = errno;
        show(path, QString::number(error), MessageIcon::None);
        return false;
    }
    return digestDescriptor(fd.get(), out);
}

bool digestFile(const GameDirectory& folder, const std::string& rel, const QString& shown,
                Md5Digest& out, const ShowMessage& show) {
    const UniqueFd fd = folder.openForReading(rel);
    if (!fd) {
        const int error = errno;
        show(shown, QString::number(error), MessageIcon::None);
        return false;
    }
    return digestDescriptor(fd.get(), out);
}

}  // namespace quarnel
