/*
 * Guards a server folder with an exclusive flock on a descriptor of the folder itself. fd_ keeps
 * that descriptor open, and with it the lock, for the life of the object.
 */
#include "publish/PublishLock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>
#include <cstring>

#include "publish/PublishError.h"

namespace quarnel {

PublishLock::PublishLock(const std::filesystem::path& serverDir)
    : fd_(::open(serverDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (!fd_) {
        throw PublishError(
            systemFailure("cannot open the server folder", serverDir.string(), errno));
    }
    // LOCK_NB makes a held lock fail at once with EWOULDBLOCK instead of waiting, which lets that
    // case have its own message.
    if (::flock(fd_.get(), LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) {
            throw PublishError("another quarnel-publish is writing into " + serverDir.string() +
                               "; wait until it has finished");
        }
        throw PublishError(
            systemFailure("cannot lock the server folder", serverDir.string(), errno));
    }
}

}  // namespace quarnel
