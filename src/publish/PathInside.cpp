/*
 * Compares whole path parts, not characters, so /srv/game2 does not count as inside /srv/game.
 */
#include "publish/PathInside.h"

namespace quarnel {

bool isInside(const std::filesystem::path& inner, const std::filesystem::path& outer) {
    auto i = inner.begin();
    for (auto o = outer.begin(); o != outer.end(); ++o, ++i) {
        if (i == inner.end() || *i != *o) {
            return false;
        }
    }
    return true;
}

}  // namespace quarnel
