/*
 * Reads a plain XML list in one forward pass over the text, without building a tree or copying
 * values. scanSimpleManifest reads the declaration and the root's start tag on the calling thread,
 * then cuts the rest at '<' and gives each range its own Scanner. The ranges share no position:
 * each writes its result and its exception to a slot of its own, and the slots are looked at once
 * every range is done. An element's views point into the text, which must outlive whatever keeps
 * them.
 */
#include "engine/manifest/ManifestScanner.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

#include "common/ManifestFormat.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// A carriage return does not count as space, so a text that holds one fails to scan: line ends
// have to be plain LF before the text gets here.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n';
}

bool isNameStart(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
}

bool isNameChar(char c) {
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// Plain decimal digits, at most 18 of them; nullopt for anything else.
std::optional<long long> decimal(std::string_view value) {
    // 18 digits stay below 2^63, so the loop cannot overflow. "407" goes 4, 40, 407, and leading
    // zeros are accepted: "007" gives 7.
    if (value.empty() || value.size() > 18) {
        return std::nullopt;
    }
    long long number = 0;
    for (const char c : value) {
        if (c < '0' || c > '9') {
            return std::nullopt;
        }
        number = number * 10 + (c - '0');
    }
    return number;
}

// A cursor over p_ to end_ that only moves forward. When header() or elements() fails, p_ stays
// where the reading stopped, so the scanner cannot be used to try again.
class Scanner {
  public:
    Scanner(const char* first, const char* end) : p_(first), end_(end) {}

    const char* position() const { return p_; }

    // The declaration and the root's start tag; `closed` when the root is empty ("<files/>").
    bool header(std::string_view& root, bool& closed) {
        skipSpace();
        if (startsWith("<?xml") && !declaration()) {
            return false;
        }
        skipSpace();
        if (!take('<')) {
            return false;
        }
        root = name();
        if (root.empty() || root == manifest::forbiddenElement) {
            return false;
        }
        // The root's attributes pass the same checks as an element's, so a malformed size there
        // fails the scan too, but their values are dropped.
        ManifestElement ignored;
        return attributes(ignored, closed);
    }

    // Elements up to the end of the range; in the `last` range, then the root's end tag and
    // nothing but space after it.
    bool elements(std::string_view root, bool last,
                  const std::function<void(const ManifestElement&)>& element) {
        for (;;) {
            skipSpace();
            // A range ends just in front of the next range's '<', so running out between tags is
            // success, except in the last range, where the root's end tag is still due.
            if (p_ == end_) {
                return !last;
            }
            if (!take('<')) {
                return false;
            }
            if (take('/')) {
                if (!last || name() != root) {
                    return false;
                }
                skipSpace();
                return take('>') && trailer();
            }
            ManifestElement e;
            bool closed = false;
            e.name = name();
            if (e.name.empty() || e.name == manifest::forbiddenElement || !attributes(e, closed) ||
                !closed) {
                return false;  // a comment, a declaration, or an element with content
            }
            element(e);
        }
    }

    // Nothing but space up to the end.
    bool trailer() {
        skipSpace();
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
        // The caller has already matched "<?xml", so five characters are there to skip. The space
        // test then refuses longer names such as "<?xml-stylesheet".
        p_ += 5;
        if (p_ >= end_ || !isSpace(*p_)) {
            return false;
        }
        for (; p_ < end_; ++p_) {
            const char c = *p_;
            if (c == '?') {
                // The comma expression steps past "?>" only when both characters are there; a '?'
                // followed by anything else fails.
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
            // Marks where the last token ended. In a="1"b="2" no space is skipped after the first
            // value, p_ still equals this mark and the tag is refused. The tag's end is tested
            // before that, because it needs no space.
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
                // A '>' may stand in a value: the value ends only at its matching quote, and
                // ranges are cut only at '<'.
                if (c == '&' || c == '<' || static_cast<unsigned char>(c) < 0x20) {
                    return false;  // a reference or a character the parser would convert
                }
            }
            const std::string_view value(first, static_cast<std::size_t>(p_ - first));
            ++p_;
            if (key == manifest::pathAttribute) {
                // A flag rather than a test for empty text: a first value of "" counts and must
                // not be replaced by a later one.
                if (!seenPath) {
                    e.path = value;
                    seenPath = true;
                }
            } else if (key == manifest::hashAttribute) {
                if (!seenHash) {
                    e.hash = value;
                    seenHash = true;
                }
            } else if (key == manifest::sizeAttribute) {
                // Once a value is held, a later duplicate is neither read nor checked: size="5"
                // size="x" gives 5. A first value that is not plain digits fails the scan.
                if (!e.size && !(e.size = decimal(value))) {
                    return false;
                }
            } else if (key == manifest::lengthAttribute) {
                if (!e.length && !(e.length = decimal(value))) {
                    return false;
                }
            } else if (key == manifest::zstdAttribute) {
                if (!e.zstd) {
                    e.zstd = decimal(value);  // an unreadable one names no .zst
                }
            } else if (key == manifest::timestampAttribute) {
                if (!e.timestamp) {
                    e.timestamp = value;
                }
            } else if (key == manifest::onceAttribute) {
                e.once = true;
            } else if (key == manifest::libsAttribute) {
                if (e.libs.empty()) {
                    e.libs = value;
                }
            } else if (key == manifest::packAttribute) {
                if (e.pack.empty()) {
                    e.pack = value;
                }
            } else if (key == manifest::offsetAttribute) {
                if (e.packOffset.empty()) {
                    e.packOffset = value;
                }
            }
        }
    }

    const char* p_;
    const char* const end_;
};

}  // namespace

bool scanSimpleManifest(std::string_view text, unsigned parts,
                        const std::function<void(unsigned, const ManifestElement&)>& element,
                        WorkerPool* pool) {
    const char* const end = text.data() + text.size();
    Scanner head(text.data(), end);
    std::string_view root;
    bool closed = false;
    if (!head.header(root, closed)) {
        return false;
    }
    if (closed) {
        return head.trailer();
    }
    // In this form every '<' begins a tag (no value holds one), so the elements can be cut into
    // ranges at any '<' and each range read on its own: a tag that crossed a cut would hold a
    // '<' and fail in any case.
    std::vector<const char*> cuts{head.position()};
    const auto length = static_cast<std::size_t>(end - head.position());
    for (unsigned k = 1; k < parts; ++k) {
        // With 1000 characters and 4 parts the searches start at 250, 500 and 750, each taking the
        // next '<'. If the first finds its '<' only at 600, the search from 500 is skipped as
        // already passed, and three ranges remain.
        const char* from = head.position() + length / parts * k;
        const char* cut = from < cuts.back()
                              ? nullptr
                              : static_cast<const char*>(
                                    std::memchr(from, '<', static_cast<std::size_t>(end - from)));
        if (cut && cut > cuts.back()) {
            cuts.push_back(cut);
        }
    }
    cuts.push_back(end);
    // Can be lower than `parts`. The last range is told by this count, since it is the one that
    // must hold the root's end tag.
    const auto count = static_cast<unsigned>(cuts.size() - 1);
    // char, not bool: std::vector<bool> packs its elements into bits, and tasks writing
    // neighbouring ones at the same time would race.
    std::vector<char> read(count, 0);
    std::vector<std::exception_ptr> errors(count);
    const auto readRange = [&](unsigned range) {
        // An exception from `element` is kept, so that it cannot skip the wait below while tasks
        // still refer to these locals.
        try {
            Scanner scanner(cuts[range], cuts[range + 1]);
            read[range] = scanner.elements(root, range + 1 == count,
                                           [&](const ManifestElement& e) { element(range, e); });
        } catch (...) {
            errors[range] = std::current_exception();
        }
    };
    if (pool) {
        TaskGroup ranges(*pool);
        for (unsigned range = 1; range < count; ++range) {
            ranges.run([&readRange, range] { readRange(range); });
        }
        // Range 0 runs on the calling thread beside the tasks, so `element` can be called for
        // different ranges at the same time and must keep their state apart.
        readRange(0);
        ranges.wait();
    } else {
        for (unsigned range = 0; range < count; ++range) {
            readRange(range);
        }
    }
    // The lowest range with an exception decides which one is thrown, and it goes before a false
    // result; those of later ranges are dropped.
    for (const std::exception_ptr& error : errors) {
        if (error) {
            std::rethrow_exception(error);
        }
    }
    return std::all_of(read.begin(), read.end(), [](char ok) { return ok != 0; });
}

}  // namespace quarnel
