/*
 * Builds the text of files.xml in one growing string: the root's start tag, the launcher's own
 * element, then the entries. The small helpers append to the caller's string, so the order of the
 * calls is the order of the attributes in the list. Paths, labels and folder names pass through
 * xmlAttribute before addAttribute sets them between double quotes; numbers and hexadecimal digits
 * go in as they are.
 */
#include "common/ManifestWriter.h"

#include <cstdio>

#include "common/ManifestFormat.h"

namespace quarnel {

// Goes over the text once and writes to a separate string, so the ampersand of a reference made
// here is not escaped again: "R&D" grows from 3 bytes to 7. The bytes of longer UTF-8 sequences
// match no case and are copied unchanged.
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

// The high half of a byte comes first and zeros are kept: 0x0A gives "0a", so 16 bytes make 32
// digits.
std::string hashHex(const Md5Digest& hash) {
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
    // Sixteen digits and the closing NUL.
    char buf[17];
    std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(bits));
    return buf;
}

// Appends ` name="value"`.
void addAttribute(std::string& xml, const char* name, std::string_view value) {
    xml += ' ';
    xml += name;
    xml += "=\"";
    xml += value;
    xml += '"';
}

// Appends `  <name path="..." size="..." hash="..."`, the attributes every element has.
void openEntry(std::string& xml, const char* name, const ManifestEntry& e) {
    xml += "  <";
    xml += name;
    addAttribute(xml, manifest::pathAttribute, xmlAttribute(e.path));
    addAttribute(xml, manifest::sizeAttribute, std::to_string(e.size));
    addAttribute(xml, manifest::hashAttribute, hashHex(e.hash));
}

// Appends ` length="..."` when the entry knows its length.
void addLength(std::string& xml, const ManifestEntry& e) {
    if (e.length) {
        addAttribute(xml, manifest::lengthAttribute, std::to_string(*e.length));
        // Nested on purpose of the format: an entry with zstdSize but no length gets neither
        // attribute.
        if (e.zstdSize) {
            addAttribute(xml, manifest::zstdAttribute, std::to_string(*e.zstdSize));
        }
    }
}

}  // namespace

std::string writeManifest(const std::vector<ManifestEntry>& entries,
                          const std::optional<ManifestEntry>& self, const ManifestRoot& root) {
    using namespace manifest;
    std::string xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<";
    xml += rootElement;
    if (root.newest) {
        addAttribute(xml, newestAttribute, timestampHex(*root.newest));
    }
    if (!root.label.empty()) {
        addAttribute(xml, labelAttribute, xmlAttribute(root.label));
    }
    if (!root.channel.empty()) {
        addAttribute(xml, channelAttribute, xmlAttribute(root.channel));
    }
    if (!root.notes.empty()) {
        addAttribute(xml, notesAttribute, root.notes);
        addAttribute(xml, releasedAttribute, xmlAttribute(root.released));
    }
    if (!root.objects.empty()) {
        addAttribute(xml, objectsAttribute, xmlAttribute(root.objects));
    }
    if (!root.mirrors.empty()) {
        addAttribute(xml, mirrorsAttribute, xmlAttribute(root.mirrors));
    }
    xml += ">\n";
    // Must stay ahead of the loop, as the reader knows this element only when it comes first.
    if (self) {
        openEntry(xml, selfElement, *self);
        addLength(xml, *self);
        if (!self->libs.empty()) {
            addAttribute(xml, libsAttribute, xmlAttribute(self->libs));
        }
        xml += "/>\n";
    }
    for (const auto& e : entries) {
        openEntry(xml, e.critical ? criticalElement : normalElement, e);
        addAttribute(xml, timestampAttribute, timestampHex(e.timestamp));
        // Left out when false, because the attribute's presence is what counts: even a value of
        // "0" would mark the entry.
        if (e.once) {
            addAttribute(xml, onceAttribute, onceAttribute);
        }
        addLength(xml, e);
        // The test is on the pack's name, not on the offset, since 0 is a valid offset: that of
        // the first stream in a pack.
        if (!e.pack.empty()) {
            addAttribute(xml, packAttribute, xmlAttribute(e.pack));
            addAttribute(xml, offsetAttribute, std::to_string(e.packOffset));
        }
        xml += "/>\n";
    }
    xml += "</";
    xml += rootElement;
    xml += ">\n";
    return xml;
}

}  // namespace quarnel
