/*
 * Builds the text of the update list as one XML document: an optional newest mark, an optional
 * launcher entry, then the files in the order the caller gives them. Paths go through the
 * attribute escaping, while digests and timestamps become fixed-width hex that needs none. The
 * text is only returned; storing it is up to the caller.
 */
#include "publish/ManifestWriter.h"

#include <cstdio>

namespace quarnel {

// Walks the text once, so the ampersand of an inserted escape is not escaped again: R&D becomes
// R&amp;D. Bytes of multi-byte UTF-8 characters match no case and pass unchanged.
std::string xmlAttribute(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&apos;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

// High half first, so 0x3A gives "3a" and 16 bytes give 32 digits. The index reader accepts lower
// case only.
std::string hashHex(const std::array<uint8_t, 16>& hash) {
    static const char* digits = "0123456789abcdef";
    std::string hex;
    for (uint8_t b : hash) {
        hex.push_back(digits[b >> 4]);
        hex.push_back(digits[b & 15]);
    }
    return hex;
}

namespace {

std::string timestampHex(uint64_t bits) {
    // Sixteen zero-padded digits and the terminating zero fill the buffer exactly.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

}  // namespace

std::string writeManifest(const std::vector<ManifestEntry>& entries,
                          const std::optional<ManifestEntry>& self,
                          std::optional<uint64_t> newestMark) {
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<files";
    // A mark of zero is still written; only an absent one leaves the attribute out.
    if (newestMark) {
        xml += " newest=\"" + timestampHex(*newestMark) + "\"";
    }
    xml += ">\n";
    if (self) {
        xml += "  <self path=\"" + xmlAttribute(self->path) + "\" size=\"" +
               std::to_string(self->size) + "\" hash=\"" + hashHex(self->hash) + "\"/>\n";
    }
    for (const auto& e : entries) {
        xml += e.critical ? "  <critical" : "  <normal";
        xml += " path=\"" + xmlAttribute(e.path) + "\" size=\"" + std::to_string(e.size) +
               "\" hash=\"" + hashHex(e.hash) + "\" timestamp=\"" + timestampHex(e.timestamp) +
               "\"";
        if (e.once) {
            xml += " once=\"once\"";
        }
        xml += "/>\n";
    }
    xml += "</files>\n";
    return xml;
}

}  // namespace quarnel
