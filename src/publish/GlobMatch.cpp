/*
 * Decides whether a wildcard pattern selects a path or a folder above it. Pattern and path are
 * decoded to code points so that ? takes a whole character, the pattern becomes tokens, and
 * matchAll compares them with a complete text. globMatch chooses the texts: the single parts of
 * the path for an unanchored pattern without slashes, otherwise the whole path and then its folder
 * prefixes.
 */
#include "publish/GlobMatch.h"

#include <string>
#include <vector>

namespace quarnel {

namespace {

enum class Kind { Literal, AnyChar, Star, DoubleStar, DoubleStarSlash };

struct Token {
    Kind kind;
    char32_t ch = 0;
};

std::u32string decode(std::string_view s) {
    std::u32string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : 3;
        char32_t cp = extra == 0   ? c
                      : extra == 1 ? (c & 0x1F)
                      : extra == 2 ? (c & 0x0F)
                                   : (c & 0x07);
        // Stops at the end of the text, so a cut-off sequence gives a partial value without
        // reading further. Validity is not tested here.
        for (int k = 1; k <= extra && i + k < s.size(); ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
        }
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

std::vector<Token> tokenize(const std::u32string& p) {
    std::vector<Token> t;
    for (size_t i = 0; i < p.size(); ++i) {
        if (p[i] == U'*' && i + 1 < p.size() && p[i + 1] == U'*') {
            i += 1;
            if (i + 1 < p.size() && p[i + 1] == U'/') {
                ++i;
                t.push_back({Kind::DoubleStarSlash});
            } else {
                t.push_back({Kind::DoubleStar});
            }
        } else if (p[i] == U'*') {
            t.push_back({Kind::Star});
        } else if (p[i] == U'?') {
            t.push_back({Kind::AnyChar});
        } else {
            t.push_back({Kind::Literal, p[i]});
        }
    }
    return t;
}

// Whole-text match by dynamic programming: ok[i][j] = tokens from i match text from j.
bool matchAll(const std::vector<Token>& tokens, const std::u32string& text) {
    const size_t n = tokens.size(), m = text.size();
    std::vector<std::vector<char>> ok(n + 1, std::vector<char>(m + 1, 0));
    // With no tokens left, only the empty rest matches.
    ok[n][m] = 1;
    // Rows and columns run backwards because a cell needs the next row and, for the stars, the
    // next column. For "*b" on "ab", the b sets ok[1][1], then the star sets ok[0][1] and
    // ok[0][0].
    for (size_t i = n; i-- > 0;) {
        const Token& t = tokens[i];
        for (size_t j = m + 1; j-- > 0;) {
            bool r = false;
            switch (t.kind) {
                case Kind::Literal:
                    r = j < m && text[j] == t.ch && ok[i + 1][j + 1];
                    break;
                case Kind::AnyChar:
                    r = j < m && text[j] != U'/' && ok[i + 1][j + 1];
                    break;
                case Kind::Star:
                    // The star either ends here or takes one more character other than a slash and
                    // stays in effect.
                    r = ok[i + 1][j] || (j < m && text[j] != U'/' && ok[i][j + 1]);
                    break;
                case Kind::DoubleStar:
                    r = ok[i + 1][j] || (j < m && ok[i][j + 1]);
                    break;
                case Kind::DoubleStarSlash:
                    // Nothing, or anything that ends with '/'.
                    r = ok[i + 1][j];
                    for (size_t k = j; !r && k < m; ++k) {
                        r = text[k] == U'/' && ok[i + 1][k + 1];
                    }
                    break;
            }
            ok[i][j] = r;
        }
    }
    return ok[0][0];
}

}  // namespace

bool globMatch(std::string_view pattern, std::string_view path) {
    std::u32string p = decode(pattern);
    for (auto& c : p) {
        if (c == U'\\') {
            c = U'/';
        }
    }
    // Noted before the slashes are stripped: "/config" matches only at the top, "config" at any
    // depth.
    bool anchored = !p.empty() && p.front() == U'/';
    while (!p.empty() && p.front() == U'/') {
        p.erase(0, 1);
    }
    while (!p.empty() && p.back() == U'/') {
        p.pop_back();  // "config/" names the folder config
    }
    if (p.empty()) {
        return false;
    }
    // A slash inside the pattern also ties it to the start of the path: "a/b" does not match
    // "x/a/b".
    bool byName = !anchored && p.find(U'/') == std::u32string::npos;
    auto tokens = tokenize(p);
    std::u32string text = decode(path);
    if (byName) {
        size_t start = 0;
        while (true) {
            size_t slash = text.find(U'/', start);
            if (matchAll(tokens,
                         text.substr(start, slash == std::u32string::npos ? std::u32string::npos
                                                                          : slash - start))) {
                return true;
            }
            if (slash == std::u32string::npos) {
                return false;
            }
            start = slash + 1;
        }
    }
    // The whole path, then each folder prefix.
    if (matchAll(tokens, text)) {
        return true;
    }
    // "data/maps" selects "data/maps/a.bin" at k = 9, where the prefix is the folder itself.
    for (size_t k = 0; k < text.size(); ++k) {
        if (text[k] == U'/' && matchAll(tokens, text.substr(0, k))) {
            return true;
        }
    }
    return false;
}

}  // namespace quarnel
