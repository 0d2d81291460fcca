#include "readManifest.h"

#include <cstring>
#include <pugixml.hpp>
#include <string>

#include "EngineError.h"
#include "ManifestPath.h"
#include "TextHelpers.h"

namespace quarnel {

namespace {

const QString xmlErrorCaption = QStringLiteral("Error in XML file!");

// Lines end at CR LF, LF or CR; each line is joined with a single LF. Done in place: the text
// never grows but by the last LF.
void normaliseLineEnds(std::string& text) {
    if (text.find('\r') != std::string::npos) {
        std::size_t out = 0;
        for (std::size_t i = 0; i < text.size(); ++i) {
            const char c = text[i];
            if (c == '\r') {
                text[out++] = '\n';
                if (i + 1 < text.size() && text[i + 1] == '\n') {
                    ++i;
                }
            } else {
                text[out++] = c;
            }
        }
        text.resize(out);
    }
    if (!text.empty() && text.back() != '\n') {
        text.push_back('\n');
    }
}

// "0x" followed by the attribute's hexadecimal digits, read as 64 bits.
std::uint64_t parseTimestamp(const char* text) {
    const std::size_t length = std::strlen(text);
    bool ok = length >= 1 && length <= 16;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; ok && i < length; ++i) {
        const char c = text[i];
        int v = -1;
        if (c >= '0' && c <= '9') {
            v = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            v = c - 'a' + 10;
        } else if (c >= 'A' && c <= 'F') {
            v = c - 'A' + 10;
        }
        ok = v >= 0;
        bits = (bits << 4) | static_cast<std::uint64_t>(v);
    }
    if (!ok) {
        throw EngineError("'0x" + std::string(text) + "' is not a valid integer value");
    }
    return bits;
}

bool isTimestampNode(pugi::xml_node node) {
    return std::strcmp(node.name(), "timestamp") == 0;
}

}  // namespace

bool readManifest(std::string_view bytes, FileSet& set, File& self, const ShowMessage& show) {
    return readManifest(std::string(bytes), set, self, show);
}

bool readManifest(std::string&& bytes, FileSet& set, File& self, const ShowMessage& show) {
    const TooLongWarning warn = [&](const QString& text) {
        show(text, QStringLiteral("Warning"), MessageIcon::Warning);
    };
    std::string text = std::move(bytes);
    normaliseLineEnds(text);
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        show(QString::fromUtf8(parsed.description()), xmlErrorCaption, MessageIcon::Error);
        return false;
    }
    if (doc.find_node(isTimestampNode)) {
        show(QStringLiteral("Invalid XML (contains <timestamp />)!"), xmlErrorCaption,
             MessageIcon::Error);
        return false;
    }
    const auto rejectPath = [&](const QString& path) {
        show(QStringLiteral("Invalid path (absolute, with a drive, or with an empty, \".\" or "
                            "\"..\" part): \"%1\"")
                 .arg(path),
             xmlErrorCaption, MessageIcon::Error);
        return false;
    };

    pugi::xml_node node = doc.document_element().first_child();
    self = File{};
    if (node && std::strcmp(node.name(), "self") == 0) {
        self.path = fromUtf8(node.attribute("path").value(), warn);
        self.hash = parseHash(node.attribute("hash").value());
        self.size = node.attribute("size").as_llong(-1);
        if (!isSafeManifestPath(self.path)) {
            return rejectPath(self.path);
        }
        node = node.next_sibling();
    }

    set.clear();
    for (; node; node = node.next_sibling()) {
        File entry;
        entry.critical = std::strcmp(node.name(), "critical") == 0;
        entry.once = static_cast<bool>(node.attribute("once"));
        entry.path = fromUtf8(node.attribute("path").value(), warn);
        entry.hash = parseHash(node.attribute("hash").value());
        entry.size = node.attribute("size").as_llong(0);
        if (const pugi::xml_attribute stamp = node.attribute("timestamp")) {
            entry.timestamp = parseTimestamp(stamp.value());
        }
        if (!isSafeManifestPath(entry.path)) {
            set.clear();
            return rejectPath(entry.path);
        }
        // Lists come in path order: each entry then goes behind the last at once.
        set.insert(set.end(), std::move(entry));
    }
    return true;
}

}  // namespace quarnel
