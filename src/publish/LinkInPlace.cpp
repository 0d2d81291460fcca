/*
 * Gets a unique name from mkstemp, then removes that file again, because a hard link cannot be
 * made over an existing name. The final rename can replace one, which is why two steps are used.
 */
#include "publish/LinkInPlace.h"

#include <unistd.h>

#include <cstdlib>
#include <string>
#include <system_error>

#include "common/UniqueFd.h"

namespace quarnel {

namespace fs = std::filesystem;

bool linkInPlace(const fs::path& shared, const fs::path& target) {
    std::string link = target.string() + ".XXXXXX";
    const UniqueFd made(::mkstemp(link.data()));
    if (!made.valid() || ::unlink(link.c_str()) != 0) {
        return false;
    }
    std::error_code ec;
    fs::create_hard_link(shared, link, ec);
    if (!ec) {
        fs::rename(link, target, ec);
    }
    if (ec) {
        std::error_code ignored;
        fs::remove(link, ignored);
        return false;
    }
    return true;
}

}  // namespace quarnel
