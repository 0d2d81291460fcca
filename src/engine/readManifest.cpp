#include "readManifest.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "EngineError.h"
#include "ManifestPath.h"
#include "ManifestScanner.h"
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
std::uint64_t parseTimestamp(std::string_view text) {
    bool ok = text.size() >= 1 && text.size() <= 16;
    std::uint64_t bits = 0;
    for (std::size_t i = 0; ok && i < text.size(); ++i) {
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

// Turns the elements below the root into entries, in order. What the player is told (a warning
// for a path that is too long, the first entry that is rejected or malformed) is kept and told
// only by finish(), once the whole text has been read: a text the quick reading gives up on
// late is read again by the XML parser, which may find an error to tell first.
class EntryReader {
  public:
    explicit EntryReader(std::size_t expected) { entries_.reserve(expected); }

    void add(const ManifestElement& e) {
        if (stopped_) {
            return;
        }
        try {
            File entry;
            const bool isSelf = first_ && e.name == "self";
            first_ = false;
            entry.path =
                fromUtf8(e.path, [this](const QString& text) { warnings_.push_back(text); });
            entry.hash = parseHash(e.hash);
            if (isSelf) {
                entry.size = e.size.value_or(-1);
            } else {
                entry.critical = e.name == "critical";
                entry.once = e.once;
                entry.size = e.size.value_or(0);
                if (e.timestamp) {
                    entry.timestamp = parseTimestamp(*e.timestamp);
                }
            }
            if (!isSafeManifestPath(entry.path)) {
                rejected_ = entry.path;
                stopped_ = true;
                return;
            }
            if (isSelf) {
                self_ = std::move(entry);
            } else {
                entries_.push_back(std::move(entry));
            }
        } catch (const EngineError&) {
            error_ = std::current_exception();
            stopped_ = true;
        }
    }

    // Tells what was kept; false when the list is rejected. Throws a malformed hash or timestamp.
    bool finish(FileSet& set, File& self, const ShowMessage& show) {
        for (const QString& text : warnings_) {
            show(text, QStringLiteral("Warning"), MessageIcon::Warning);
        }
        if (error_) {
            std::rethrow_exception(error_);
        }
        if (rejected_) {
            show(QStringLiteral("Invalid path (absolute, with a drive, or with an empty, \".\" "
                                "or \"..\" part): \"%1\"")
                     .arg(*rejected_),
                 xmlErrorCaption, MessageIcon::Error);
            return false;
        }
        self = std::move(self_);
        // Lists come in path order; any other order is sorted, and of two paths that are the
        // same key the first one listed stays.
        if (!std::is_sorted(entries_.begin(), entries_.end(), pathLess)) {
            std::stable_sort(entries_.begin(), entries_.end(), pathLess);
        }
        entries_.erase(std::unique(entries_.begin(), entries_.end(),
                                   [](const File& a, const File& b) { return !pathLess(a, b); }),
                       entries_.end());
        set = std::move(entries_);
        return true;
    }

  private:
    PlanList entries_;
    File self_;
    bool first_ = true;
    bool stopped_ = false;
    std::vector<QString> warnings_;
    std::optional<QString> rejected_;
    std::exception_ptr error_;
};

// Reads the text with the XML parser and hands its elements to `reader`; false after showing
// the parser's error or a "timestamp" element.
bool readTree(std::string& text, EntryReader& reader, const ShowMessage& show) {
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
    for (pugi::xml_node node = doc.document_element().first_child(); node;
         node = node.next_sibling()) {
        ManifestElement e;
        e.name = node.name();
        e.path = node.attribute("path").value();
        e.hash = node.attribute("hash").value();
        if (const pugi::xml_attribute size = node.attribute("size")) {
            e.size = size.as_llong(0);
        }
        if (const pugi::xml_attribute stamp = node.attribute("timestamp")) {
            e.timestamp = stamp.value();
        }
        e.once = static_cast<bool>(node.attribute("once"));
        reader.add(e);
    }
    return true;
}

bool read(std::string&& bytes, FileSet& set, File& self, const ShowMessage& show, bool quick) {
    std::string text = std::move(bytes);
    normaliseLineEnds(text);
    set.clear();
    self = File{};
    // Every element begins with '<', and an entry with its path, hash, size and timestamp takes
    // more than 64 bytes: room for the entries, reserved once.
    const auto expected = std::min(
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')), text.size() / 64 + 16);
    if (quick) {
        EntryReader reader(expected);
        if (scanSimpleManifest(text, [&](const ManifestElement& e) { reader.add(e); })) {
            return reader.finish(set, self, show);
        }
    }
    EntryReader reader(expected);
    return readTree(text, reader, show) && reader.finish(set, self, show);
}

}  // namespace

bool readManifest(std::string_view bytes, FileSet& set, File& self, const ShowMessage& show) {
    return read(std::string(bytes), set, self, show, true);
}

bool readManifest(std::string&& bytes, FileSet& set, File& self, const ShowMessage& show) {
    return read(std::move(bytes), set, self, show, true);
}

bool readManifestWithTree(std::string_view bytes, FileSet& set, File& self,
                          const ShowMessage& show) {
    return read(std::string(bytes), set, self, show, false);
}

}  // namespace quarnel
