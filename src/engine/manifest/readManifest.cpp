#include "engine/manifest/readManifest.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>
#include <pugixml.hpp>
#include <string>
#include <vector>

#include "common/HexBits.h"
#include "common/ManifestFormat.h"
#include "common/ManifestPath.h"
#include "engine/failure/EngineError.h"
#include "engine/manifest/ManifestScanner.h"
#include "engine/manifest/PackPlace.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/memory/HugePages.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// The list is rejected; `text` says why (the box's text).
Failure rejection(const QString& text) {
    Failure failure{FailureKind::ListRejected};
    failure.reason = text;
    return failure;
}
// A list this long is read in ranges side by side, on at most this many threads.
constexpr std::size_t splitBytes = 1u << 20;
constexpr unsigned maxParts = 4;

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
    const std::optional<std::uint64_t> bits = hexBits(text);
    if (!bits) {
        throw EngineError("'0x" + std::string(text) + "' is not a valid integer value");
    }
    return *bits;
}

bool isTimestampNode(pugi::xml_node node) {
    return std::strcmp(node.name(), manifest::forbiddenElement) == 0;
}

// Turns the elements below the root into entries, in order. What the player is told (a warning
// for a path that is too long, the first entry that is rejected or malformed) is kept and told
// only by tell(), once the whole text has been read: a text the quick reading gives up on
// late is read again by the XML parser, which may find an error to tell first. The quick
// reading uses one reader per range of the list; only the first one's first element can be the
// launcher's own entry.
class EntryReader {
  public:
    EntryReader(std::size_t expected, bool first) : first_(first) {
        entries_.reserve(expected);
        adviseHugePages(entries_.data(), entries_.capacity() * sizeof(File));
    }

    void add(const ManifestElement& e) {
        if (stopped_) {
            return;
        }
        try {
            File entry;
            const bool isSelf = first_ && e.name == manifest::selfElement;
            first_ = false;
            if (isSelf && e.path.empty()) {
                return;  // no launcher update
            }
            entry.path =
                fromUtf8(e.path, [this](const QString& text) { warnings_.push_back(text); });
            entry.hash = parseHash(e.hash);
            const auto tooLong = [this](const QString& text) { warnings_.push_back(text); };
            entry.length = e.length.value_or(-1);
            if (isSelf) {
                entry.size = e.size.value_or(-1);
                entry.libs = fromUtf8(e.libs, tooLong);
            } else {
                entry.critical = e.name == manifest::criticalElement;
                entry.once = e.once;
                entry.size = e.size.value_or(0);
                entry.zstdSize = e.zstd.value_or(0);
                if (e.timestamp) {
                    entry.timestamp = parseTimestamp(*e.timestamp);
                    if (!std::isfinite(entry.timestampValue())) {
                        // An endless timestamp would stand above every later list for good.
                        rejected_ = entry.path;
                        badTimestamp_ = QString::fromUtf8(
                            e.timestamp->data(), static_cast<qsizetype>(e.timestamp->size()));
                        stopped_ = true;
                        return;
                    }
                }
            }
            if (!entry.libs.isEmpty() && !isSafeManifestPath(entry.libs)) {
                rejected_ = entry.libs;
                stopped_ = true;
                return;
            }
            if (!isSafeManifestPath(entry.path)) {
                rejected_ = entry.path;
                stopped_ = true;
                return;
            }
            if (!isSelf) {
                readPackPlace(e.pack, e.packOffset, entry, lastPack_);
            }
            if (isSelf) {
                self_ = std::move(entry);
            } else {
                entries_.push_back(std::move(entry));
            }
        } catch (const EngineError& error) {
            error_ = QString::fromUtf8(error.what());
            stopped_ = true;
        }
    }

    // Tells what was kept; the rejection when the list is rejected, the Unexpected failure of a
    // malformed hash or timestamp.
    Outcome<void> tell(const Notices& notices) const {
        for (const QString& text : warnings_) {
            Failure warning{FailureKind::TooLong};
            warning.reason = text;
            notices(warning);
        }
        if (error_) {
            Failure malformed{FailureKind::Unexpected};
            malformed.reason = *error_;
            return malformed;
        }
        if (rejected_) {
            Failure unsafe{FailureKind::ListRejected};
            unsafe.path = *rejected_;           // the box says why in the player's language
            unsafe.serverText = badTimestamp_;  // the timestamp, when that was what was wrong
            return unsafe;
        }
        return {};
    }

    PlanList& entries() { return entries_; }
    File& self() { return self_; }

  private:
    PlanList entries_;
    File self_;
    bool first_ = true;
    bool stopped_ = false;
    std::vector<QString> warnings_;
    std::optional<QString> rejected_;  // the entry's path
    QString badTimestamp_;             // its timestamp, when that is not a finite number
    LastPack lastPack_;                // shared by the entries of one pack
    std::optional<QString> error_;     // the message of a malformed hash or timestamp
};

// Reads the text with the XML parser and hands its elements to `reader`; the rejection for the
// parser's error or a "timestamp" element.
Outcome<void> readTree(std::string& text, EntryReader& reader) {
    pugi::xml_document doc;
    const pugi::xml_parse_result parsed =
        doc.load_buffer_inplace(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
    if (!parsed) {
        return rejection(QString::fromUtf8(parsed.description()));
    }
    if (doc.find_node(isTimestampNode)) {
        return rejection(QStringLiteral("Invalid XML (contains <timestamp />)!"));
    }
    for (pugi::xml_node node = doc.document_element().first_child(); node;
         node = node.next_sibling()) {
        ManifestElement e;
        e.name = node.name();
        e.path = node.attribute(manifest::pathAttribute).value();
        e.hash = node.attribute(manifest::hashAttribute).value();
        if (const pugi::xml_attribute size = node.attribute(manifest::sizeAttribute)) {
            e.size = size.as_llong(0);
        }
        // A length that is not plain digits is no length: the list is read as without one (and
        // the same for the .zst's).
        const auto digitsOf = [&node](const char* name) -> std::optional<long long> {
            const std::string_view digits = node.attribute(name).value();
            if (!digits.empty() && digits.size() <= 18 &&
                std::all_of(digits.begin(), digits.end(),
                            [](char c) { return c >= '0' && c <= '9'; })) {
                return std::stoll(std::string(digits));
            }
            return std::nullopt;
        };
        e.length = digitsOf(manifest::lengthAttribute);
        e.zstd = digitsOf(manifest::zstdAttribute);
        if (const pugi::xml_attribute stamp = node.attribute(manifest::timestampAttribute)) {
            e.timestamp = stamp.value();
        }
        e.once = static_cast<bool>(node.attribute(manifest::onceAttribute));
        e.libs = node.attribute(manifest::libsAttribute).value();
        e.pack = node.attribute(manifest::packAttribute).value();
        e.packOffset = node.attribute(manifest::offsetAttribute).value();
        reader.add(e);
    }
    return {};
}

// Lists come in path order; any other order is sorted, and of two paths that are the same key
// the first one listed stays.
void orderEntries(PlanList& entries) {
    if (!std::is_sorted(entries.begin(), entries.end(), pathLess)) {
        std::stable_sort(entries.begin(), entries.end(), pathLess);
    }
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const File& a, const File& b) { return !pathLess(a, b); }),
                  entries.end());
}

// The quick reading in `parts` ranges; nullopt when the text is not in the plain form.
std::optional<Outcome<void>> readQuick(const std::string& text, unsigned parts,
                                       std::size_t expected, FileSet& set, File& self,
                                       const Notices& notices, WorkerPool* pool) {
    std::vector<EntryReader> readers;
    readers.reserve(parts);
    for (unsigned part = 0; part < parts; ++part) {
        // The first reader gets room for the whole list: the others' entries join it there.
        readers.emplace_back(part == 0 ? expected : expected / parts + 16, part == 0);
    }
    if (!scanSimpleManifest(
            text, parts, [&](unsigned part, const ManifestElement& e) { readers[part].add(e); },
            pool)) {
        return std::nullopt;
    }
    for (const EntryReader& reader : readers) {
        if (Outcome<void> told = reader.tell(notices); !told) {
            return told;
        }
    }
    PlanList& entries = readers[0].entries();
    for (unsigned part = 1; part < parts; ++part) {
        PlanList& more = readers[part].entries();
        entries.insert(entries.end(), std::make_move_iterator(more.begin()),
                       std::make_move_iterator(more.end()));
        more = PlanList();
    }
    orderEntries(entries);
    self = std::move(readers[0].self());
    set = std::move(entries);
    return Outcome<void>();
}

// `parts`: 0 reads with the XML parser only; otherwise the quick reading first, in that many
// ranges.
Outcome<void> read(std::string&& bytes, FileSet& set, File& self, const Notices& notices,
                   unsigned parts, WorkerPool* pool = nullptr) {
    std::string text = std::move(bytes);
    normaliseLineEnds(text);
    set.clear();
    self = File{};
    // Every element begins with '<', and an entry with its path, hash, size and timestamp takes
    // more than 64 bytes: room for the entries, reserved once.
    const auto expected = std::min(
        static_cast<std::size_t>(std::count(text.begin(), text.end(), '<')), text.size() / 64 + 16);
    if (parts > 0) {
        if (std::optional<Outcome<void>> quick =
                readQuick(text, parts, expected, set, self, notices, pool)) {
            return std::move(*quick);
        }
    }
    EntryReader reader(expected, true);
    if (Outcome<void> tree = readTree(text, reader); !tree) {
        return tree;
    }
    if (Outcome<void> told = reader.tell(notices); !told) {
        return told;
    }
    orderEntries(reader.entries());
    self = std::move(reader.self());
    set = std::move(reader.entries());
    return {};
}

// Ranges of the quick reading: a long list is read on every core.
unsigned quickParts(std::size_t length, const WorkerPool* pool) {
    if (length < splitBytes || !pool) {
        return 1;
    }
    return std::clamp(pool->budget(), 1u, maxParts);
}

}  // namespace

Outcome<void> readManifest(std::string_view bytes, FileSet& set, File& self, const Notices& notices,
                           WorkerPool* pool) {
    return read(std::string(bytes), set, self, notices, quickParts(bytes.size(), pool), pool);
}

Outcome<void> readManifest(std::string&& bytes, FileSet& set, File& self, const Notices& notices,
                           WorkerPool* pool) {
    const unsigned parts = quickParts(bytes.size(), pool);
    return read(std::move(bytes), set, self, notices, parts, pool);
}

Outcome<void> readManifestWithTree(std::string_view bytes, FileSet& set, File& self,
                                   const Notices& notices) {
    return read(std::string(bytes), set, self, notices, 0);
}

Outcome<void> readManifestInParts(std::string_view bytes, unsigned parts, FileSet& set, File& self,
                                  const Notices& notices, WorkerPool* pool) {
    return read(std::string(bytes), set, self, notices, std::max(1u, parts), pool);
}

}  // namespace quarnel
