/*
 * Joins an action, a path and the caller's errno value into one message.
 */
#include "publish/PublishError.h"

#include <cstring>

namespace quarnel {

std::string systemFailure(const std::string& what, const std::string& path, int err) {
    return what + " " + path + ": " + std::strerror(err);
}

}  // namespace quarnel
