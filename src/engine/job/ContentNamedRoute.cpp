/*
 * Decides whether an entry is asked for by its content hash or by its path. announce keeps the
 * list's folder only if its form is accepted, name builds addresses from it, and refusedWith ends
 * their use for good.
 */
#include "engine/job/ContentNamedRoute.h"

#include "engine/manifest/TextHelpers.h"

namespace quarnel {

namespace {

bool folderForm(const std::string& folder) {
    if (folder.empty() || folder.back() != '/') {
        return false;
    }
    std::size_t start = 0;
    while (start < folder.size()) {
        const std::size_t slash = folder.find('/', start);
        // "objects/v2/" yields "objects" and "v2"; "a//b/" yields an empty name and is refused, as
        // is a leading '/'. The final '/' checked above means find always succeeds.
        const std::string name = folder.substr(start, slash - start);
        if (name.empty() || name == "." || name == "..") {
            return false;
        }
        for (const char c : name) {
            const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                               (c >= '0' && c <= '9') || c == '_' || c == '-' || c == '.';
            if (!plain) {
                return false;
            }
        }
        start = slash + 1;
    }
    return true;
}

}  // namespace

void ContentNamedRoute::announce(const std::string& folder) {
    folder_ = folderForm(folder)
                  ? QString::fromLatin1(folder.data(), static_cast<qsizetype>(folder.size()))
                  : QString();
}

QString ContentNamedRoute::name(const File& entry) const {
    // The copies are of the .bz2 streams: an entry fetched as its .zst comes by its path.
    if (folder_.isEmpty() || refused_ || entry.fetchZstd || entry.size <= singleFetchThreshold) {
        return {};
    }
    return folder_ + hashToHex(entry.hash) + QStringLiteral(".bz2");
}

// Returns true at most once: after the first refusal, or with no folder announced, a 404 is not
// taken as news about the copies.
bool ContentNamedRoute::refusedWith(long httpStatus) {
    if (folder_.isEmpty() || refused_ || (httpStatus != 404 && httpStatus != 410)) {
        return false;
    }
    refused_ = true;
    return true;
}

}  // namespace quarnel
