/*
 * Tests a relative path against the rules for published names and returns the first problem as
 * text, or nothing. One pass decodes the path as UTF-8 and tests each character; after it come the
 * drive prefix and a walk over the parts between slashes.
 */
#include "publish/GamePath.h"

#include "common/ManifestFormat.h"
#include "publish/GzipList.h"

namespace quarnel {

namespace {

// Decodes one UTF-8 sequence at s[i]; returns the code point and advances i, or -1 when the
// bytes are not valid UTF-8 (overlong forms, surrogates and values past U+10FFFF included).
long decodeUtf8(std::string_view s, size_t& i) {
    auto byte = [&](size_t k) { return static_cast<unsigned char>(s[k]); };
    unsigned char c = byte(i);
    int extra;
    long cp;
    long min;
    if (c < 0x80) {
        ++i;
        return c;
    } else if ((c & 0xE0) == 0xC0) {
        extra = 1;
        cp = c & 0x1F;
        min = 0x80;
    } else if ((c & 0xF0) == 0xE0) {
        extra = 2;
        cp = c & 0x0F;
        min = 0x800;
    } else if ((c & 0xF8) == 0xF0) {
        extra = 3;
        cp = c & 0x07;
        min = 0x10000;
    } else {
        return -1;
    }
    // The last byte of the sequence would lie at i + extra, so one cut off by the end is refused
    // before byte() reads past it.
    if (i + extra >= s.size()) {
        return -1;
    }
    for (int k = 1; k <= extra; ++k) {
        unsigned char cc = byte(i + k);
        if ((cc & 0xC0) != 0x80) {
            return -1;
        }
        // Each continuation byte adds 6 bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
        cp = (cp << 6) | (cc & 0x3F);
    }
    // Comparing with min refuses overlong forms: C0 80 decodes to 0, below the 0x80 where two-byte
    // forms begin.
    if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
        return -1;
    }
    i += extra + 1;
    return cp;
}

}  // namespace

std::optional<std::string> gamePathProblem(std::string_view path) {
    if (path.empty()) {
        return "the path is empty";
    }
    if (path.size() > 4095) {
        return "the path is longer than 4095 bytes";
    }
    for (size_t i = 0; i < path.size();) {
        long cp = decodeUtf8(path, i);
        if (cp < 0) {
            return "the name is not valid UTF-8";
        }
        // 0x80 to 0x9F is Unicode's second range of control characters.
        if (cp < 0x20 || cp == 0x7F || (cp >= 0x80 && cp < 0xA0)) {
            return "the name contains a control character";
        }
        if (cp == 0xFFFE || cp == 0xFFFF) {
            return "the name contains a character XML cannot carry";
        }
        if (cp == '\\') {
            return "the name contains '\\', which clients read as a folder separator";
        }
        if (cp == '*') {
            return "the name contains '*', which separates the names of a batch request";
        }
    }
    if (path.size() >= 2 && path[1] == ':' &&
        ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'))) {
        return "the path starts like a drive (\"" + std::string(path.substr(0, 2)) + "\")";
    }
    size_t start = 0;
    bool first = true;
    while (true) {
        size_t slash = path.find('/', start);
        std::string_view part = path.substr(
            start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
        // A leading, doubled or trailing slash shows up here as an empty part.
        if (part.empty() || part == "." || part == "..") {
            return "the path has an empty, \".\" or \"..\" part";
        }
        if (slash == std::string_view::npos) {
            break;
        }
        // Reached only when a slash follows the part, so "download.php/a" is refused while a file
        // "download.php" passes. The flag limits the test to the top level, so "a/download.php/b"
        // passes too.
        if (first &&
            (part == manifest::fileName || part == "files.xml.sig" || part == kCompressedListName ||
             part == "download.php" || part == kIndexFileName)) {
            return "its first folder \"" + std::string(part) +
                   "\" would clash with the server folder's own file of that name";
        }
        first = false;
        start = slash + 1;
    }
    return std::nullopt;
}

}  // namespace quarnel
