#include "common/ManifestPath.h"

namespace quarnel {

namespace {

// One pass over the code units, '\' read as '/'; nothing is copied (a list of 100,000 paths is
// checked at every start). Works alike on UTF-16 and UTF-8: every character the test looks for
// is ASCII, and no unit of a longer UTF-8 sequence is.
template <typename Unit>
bool isSafePath(const Unit* p, std::size_t n) {
    const auto isSeparator = [](Unit c) { return c == Unit('/') || c == Unit('\\'); };
    const auto isAsciiLetter = [](Unit c) {
        return (c >= Unit('a') && c <= Unit('z')) || (c >= Unit('A') && c <= Unit('Z'));
    };
    if (n == 0 || isSeparator(p[0])) {
        return false;
    }
    if (n >= 2 && p[1] == Unit(':') && isAsciiLetter(p[0])) {
        return false;  // a drive
    }
    std::size_t partStart = 0;
    for (std::size_t i = 0; i <= n; ++i) {
        if (i < n && p[i] == Unit(0)) {
            return false;
        }
        if (i == n || isSeparator(p[i])) {
            const std::size_t length = i - partStart;
            const bool dot = length >= 1 && p[partStart] == Unit('.');
            if (length == 0 || (length == 1 && dot) ||
                (length == 2 && dot && p[partStart + 1] == Unit('.'))) {
                return false;  // an empty, "." or ".." part
            }
            partStart = i + 1;
        }
    }
    return true;
}

}  // namespace

bool isSafeManifestPath(const QString& path) {
    return isSafePath(reinterpret_cast<const char16_t*>(path.constData()),
                      static_cast<std::size_t>(path.size()));
}

bool isSafeManifestPathUtf8(std::string_view path) {
    return isSafePath(path.data(), path.size());
}

}  // namespace quarnel
