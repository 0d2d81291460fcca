/*
 * Reads an XML list of patches into a table keyed by path, old digest and new digest, which find()
 * then searches. Text that does not parse, or has another root element, gives an empty list, and
 * an entry with a bad attribute is skipped without harm to the rest. The caller therefore sees a
 * missing offer, not an error.
 */
#include "engine/patch/PatchList.h"

#include <pugixml.hpp>

#include <cstring>
#include <optional>

namespace quarnel {

namespace {

// Needs exactly 32 hexadecimal digits in either case; an absent attribute reads as empty text and
// gives nullopt.
std::optional<Md5Digest> digestOf(const char* text) {
    if (std::strlen(text) != 32) {
        return std::nullopt;
    }
    Md5Digest digest{};
    for (std::size_t i = 0; i < 32; ++i) {
        const char c = text[i];
        int value = 0;
        if (c >= '0' && c <= '9') {
            value = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            value = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            value = c - 'A' + 10;
        } else {
            return std::nullopt;
        }
        // Even positions fill the high half of a byte, odd ones the low half: "a3" gives 0xa0,
        // then 0xa3.
        digest[i / 2] = static_cast<std::uint8_t>(digest[i / 2] | (value << (i % 2 ? 0 : 4)));
    }
    return digest;
}

std::optional<std::int64_t> sizeOf(const char* text) {
    const std::size_t length = std::strlen(text);
    // Eighteen digits stay below 10^18, so the sum cannot overflow 64 bits.
    if (length == 0 || length > 18) {
        return std::nullopt;
    }
    std::int64_t size = 0;
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < '0' || text[i] > '9') {
            return std::nullopt;
        }
        size = size * 10 + (text[i] - '0');
    }
    return size;
}

}  // namespace

// Accepts only a relative path of plain characters: "a/b-1.zst" passes, while "/a", "a//b", "a/"
// and "../a" fail on a part, and ':', '%' or '?' on the character.
bool isSafePatchAddress(std::string_view url) {
    if (url.empty() || url.size() > 1024) {
        return false;
    }
    std::size_t partStart = 0;
    // Runs one step past the end so that the last part is checked as well: in "a/.." the ".." is
    // seen at i = 4.
    for (std::size_t i = 0; i <= url.size(); ++i) {
        if (i == url.size() || url[i] == '/') {
            const std::string_view part = url.substr(partStart, i - partStart);
            if (part.empty() || part == "." || part == "..") {
                return false;
            }
            partStart = i + 1;
            continue;
        }
        const char c = url[i];
        const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~';
        if (!plain) {
            return false;
        }
    }
    return true;
}

PatchList PatchList::read(std::string_view xml) {
    PatchList list;
    pugi::xml_document doc;
    if (!doc.load_buffer(xml.data(), xml.size(), pugi::parse_default, pugi::encoding_utf8)) {
        return list;
    }
    const pugi::xml_node root = doc.document_element();
    if (std::strcmp(root.name(), "patches") != 0) {
        return list;
    }
    for (const pugi::xml_node patch : root.children("patch")) {
        const std::optional<Md5Digest> from = digestOf(patch.attribute("from").value());
        const std::optional<Md5Digest> to = digestOf(patch.attribute("to").value());
        const std::optional<std::int64_t> size = sizeOf(patch.attribute("size").value());
        const std::string url = patch.attribute("url").value();
        const QString path = QString::fromUtf8(patch.attribute("path").value());
        if (!from || !to || !size || path.isEmpty() || !isSafePatchAddress(url)) {
            continue;
        }
        list.offers_.emplace(std::make_tuple(path, *from, *to), PatchOffer{*size, url});
    }
    return list;
}

// The result points into this list and must not be used after the list is gone; null means no such
// patch.
const PatchOffer* PatchList::find(const QString& path, const Md5Digest& from,
                                  const Md5Digest& to) const {
    const auto found = offers_.find(std::make_tuple(path, from, to));
    return found == offers_.end() ? nullptr : &found->second;
}

}  // namespace quarnel
