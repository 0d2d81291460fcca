/*
 * Reads a small, strict subset of XML in one forward pass: an optional declaration, one root
 * element, and a flat list of self-closing elements inside it. Each of these is passed to the
 * callback with its known attributes. One cursor moves through the text and the small helpers
 * advance it as they match. Anything outside the subset makes the scan return false instead of
 * being interpreted.
 */
#include "ManifestScanner.h"

#include <cstring>

namespace quarnel {

namespace {

// A carriage return does not count as space, so text with CR LF line ends is refused by the scan.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

class Scanner {
  public:
    explicit Scanner(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

    // Elements are passed on while the text is still being read, so a false result can follow
    // callbacks that already ran. A caller has to discard what it collected when the scan returns
    // false.
    bool document(const std::function<void(const ManifestElement&)>& element) {
        skipSpace();
        if (startsWith("<?xml") && !declaration()) {
            return false;
        }
        skipSpace();
        if (!take('<')) {
            return false;
        }
        const std::string_view root = name();
        if (root.empty() || root == "timestamp") {
            return false;
        }
        ManifestElement ignored;
        bool closed = false;
        if (!attributes(ignored, closed)) {
            return false;
        }
        if (!closed) {
            for (;;) {
                skipSpace();
                if (!take('<')) {
                    return false;
                }
                if (take('/')) {
                    if (name() != root) {
                        return false;
                    }
                    skipSpace();
                    if (!take('>')) {
                        return false;
                    }
                    break;
                }
                ManifestElement e;
                e.name = name();
                if (e.name.empty() || e.name == "timestamp" || !attributes(e, closed) || !closed) {
                    return false;  // a comment, a declaration, or an element with content
                }
                element(e);
            }
        }
        skipSpace();
        // Only space may follow the root element; a second root or a stray character makes the
        // result false.
        return p_ == end_;
    }

  private:
    bool startsWith(const char* s) const {
        const std::size_t n = std::strlen(s);
        return static_cast<std::size_t>(end_ - p_) >= n && std::memcmp(p_, s, n) == 0;
    }
    bool take(char c) {
        if (p_ < end_ && *p_ == c) {
            ++p_;
            return true;
        }
        return false;
    }
    void skipSpace() {
        while (p_ < end_ && isSpace(*p_)) {
            ++p_;
        }
    }

    // "<?xml", a space, plain text, "?>".
    bool declaration() {
        // The caller has already matched the five characters of "<?xml", so they are skipped
        // without another test.
        p_ += 5;
        if (p_ >= end_ || !isSpace(*p_)) {
            return false;
        }
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if (c == '?') {
                // The comma expression steps over "?>" and yields true; a question mark followed
                // by anything else ends the scan with false.
                return p_ + 1 < end_ && p_[1] == '>' && (p_ += 2, true);
            }
            if (c == '<' || c == '>' || c == '&' || static_cast<unsigned char>(c) >= 0x80 ||
                (static_cast<unsigned char>(c) < 0x20 && !isSpace(c))) {
                return false;
            }
        }
        return false;
    }

    // An ASCII name; empty when there is none.
    std::string_view name() {
        const char* first = p_;
        if (p_ < end_ && isNameStart(*p_)) {
            ++p_;
            while (p_ < end_ && isNameChar(*p_)) {
                ++p_;
            }
        }
        return {first, static_cast<std::size_t>(p_ - first)};
    }

    // The attributes up to ">" or "/>" (`closed`). Each must follow a space and be written
    // name="value" or name='value'.
    bool attributes(ManifestElement& e, bool& closed) {
        bool seenPath = false, seenHash = false;
        for (;;) {
            // Remembers where the cursor stood, to tell whether any space was skipped. The two
            // ways of ending the tag are tried before that test, since they need no space in front
            // of them.
            const char* before = p_;
            skipSpace();
            if (take('/')) {
                closed = true;
                return take('>');
            }
            if (take('>')) {
                closed = false;
                return true;
            }
            if (p_ == before) {
                return false;  // no space before the attribute
            }
            const std::string_view key = name();
            if (key.empty() || !take('=') || p_ >= end_ || (*p_ != '"' && *p_ != '\'')) {
                return false;
            }
            const char quote = *p_++;
            const char* first = p_;
            for (;; ++p_) {
                if (p_ >= end_) {
                    return false;
                }
                const char c = *p_;
                if (c == quote) {
                    break;
                }
                // Bytes from 0x80 up and ">" are accepted inside a value, while a tab or line
                // break is refused.
                if (c == '&' || c == '<' || static_cast<unsigned char>(c) < 0x20) {
                    return false;  // a reference or a character the parser would convert
                }
            }
            const std::string_view value(first, static_cast<std::size_t>(p_ - first));
            ++p_;
            if (key == "path") {
                // The first occurrence of a repeated attribute counts; later ones are read over.
                if (!seenPath) {
                    e.path = value;
                    seenPath = true;
                }
            } else if (key == "hash") {
                if (!seenHash) {
                    e.hash = value;
                    seenHash = true;
                }
            } else if (key == "size") {
                if (!e.size) {
                    // Eighteen digits are at most 999999999999999999, which fits a 64-bit signed
                    // integer, so the sum below cannot overflow. A sign, a space or an empty value
                    // makes the whole scan fail.
                    if (value.empty() || value.size() > 18) {
                        return false;
                    }
                    long long size = 0;
                    for (const char c : value) {
                        if (c < '0' || c > '9') {
                            return false;
                        }
                        size = size * 10 + (c - '0');
                    }
                    e.size = size;
                }
            } else if (key == "timestamp") {
                if (!e.timestamp) {
                    e.timestamp = value;
                }
            } else if (key == "once") {
                e.once = true;
            }
        }
    }

    const char* p_;
    const char* const end_;
};

}  // namespace

bool scanSimpleManifest(std::string_view text,
                        const std::function<void(const ManifestElement&)>& element) {
    return Scanner(text).document(element);
}

}  // namespace quarnel
