/*
 * Reads the parts of a received request: headers, path, form fields and batch names. Text is cut
 * at its separators before percent-decoding, so an escaped '?', '&' or '=' stays part of the
 * value. batchNames undoes in turn the form encoding, the bzip2 compression and the '*' joining.
 */
#include "support/HttpRequest.h"

#include <strings.h>

#include "support/Bzip2.h"

namespace quarnel::test {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

std::string percentDecode(std::string_view text, bool plusIsSpace) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        // Both digits must be present and valid, otherwise the '%' is kept as it stands: "%41"
        // gives 4 * 16 + 1 = 65, 'A', while "%4" passes through unchanged.
        if (c == '%' && i + 2 < text.size() && hexValue(text[i + 1]) >= 0 &&
            hexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(hexValue(text[i + 1]) * 16 + hexValue(text[i + 2])));
            i += 2;
        } else if (c == '+' && plusIsSpace) {
            out.push_back(' ');
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string HttpRequest::header(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        // Sizes are compared first because strncasecmp alone would accept a longer name that
        // merely starts with k.
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) {
            return v;
        }
    }
    return {};
}

// Tells a header sent with an empty value from a missing one, which header() cannot.
bool HttpRequest::hasHeader(std::string_view name) const {
    for (const auto& [k, v] : headers) {
        if (k.size() == name.size() && strncasecmp(k.data(), name.data(), k.size()) == 0) {
            return true;
        }
    }
    return false;
}

std::string HttpRequest::path() const {
    std::string_view t = target;
    auto q = t.find('?');
    if (q != std::string_view::npos) {
        t = t.substr(0, q);
    }
    return percentDecode(t);
}

std::string HttpRequest::formField(std::string_view name) const {
    std::string_view b = body;
    size_t pos = 0;
    while (pos <= b.size()) {
        size_t amp = b.find('&', pos);
        if (amp == std::string_view::npos) {
            amp = b.size();
        }
        std::string_view pair = b.substr(pos, amp - pos);
        size_t eq = pair.find('=');
        std::string key = percentDecode(pair.substr(0, eq), true);
        if (key == name) {
            return eq == std::string_view::npos ? std::string()
                                                : percentDecode(pair.substr(eq + 1), true);
        }
        // In "a=1&b=2" the first '&' is at 3, so the next pair starts at 4; after the last pair
        // pos is size + 1, which ends the loop.
        pos = amp + 1;
    }
    return {};
}

std::vector<std::string> HttpRequest::batchNames() const {
    std::string list = bzip2Decompress(formField("files"));
    std::vector<std::string> names;
    size_t pos = 0;
    while (true) {
        size_t star = list.find('*', pos);
        // "a*b" gives two names; an empty list gives one empty name.
        names.push_back(
            list.substr(pos, star == std::string::npos ? std::string::npos : star - pos));
        if (star == std::string::npos) {
            break;
        }
        pos = star + 1;
    }
    return names;
}

}  // namespace quarnel::test
