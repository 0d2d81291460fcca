/*
 * Locates a bundle at the end of a file by its trailer, checks header and directory, and reads
 * resource data on demand. fromFile and fromBytes run the same parse through a ReadAt callback, so
 * only the source of the bytes differs. Entries are published only after every check has passed.
 * The find functions return pointers into the bundle's own list, valid only while that bundle
 * lives unchanged. Parsing does not look at the resource data itself; load verifies its checksum
 * at each read.
 */
#include "resources/ResourceBundle.h"

#include <QFile>
#include <QtEndian>
#include <cstring>
#include <functional>

#include "common/Crc32.h"
#include "resources/BundleFormat.h"

namespace quarnel {

namespace {

using ReadAt = std::function<std::optional<QByteArray>(qint64 offset, qint64 size)>;

std::uint16_t u16(const char* p) {
    return qFromLittleEndian<quint16>(p);
}
std::uint32_t u32(const char* p) {
    return qFromLittleEndian<quint32>(p);
}
std::uint64_t u64(const char* p) {
    return qFromLittleEndian<quint64>(p);
}

// The defaults describe a file without a bundle; parse fills in entries only on full success.
struct Parsed {
    ResourceBundle::State state = ResourceBundle::State::Absent;
    qint64 baseSize = 0;
    std::vector<ResourceEntry> entries;
};

// Parses the directory. Returns false on any entry that does not fit, is unknown or malformed.
bool parseDirectory(const QByteArray& directory, std::uint32_t count, qint64 bundleStart,
                    qint64 dataEnd, std::vector<ResourceEntry>& entries) {
    const char* p = directory.constData();
    qint64 left = directory.size();
    // Every entry takes at least its fixed part; a count that cannot fit is damage, and checking
    // first keeps a forged count from reserving memory.
    if (count > static_cast<std::uint64_t>(left) / bundle::kEntryFixedSize) {
        return false;
    }
    entries.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        // The count check above covers only the fixed parts. Names of earlier entries use up space
        // too, so the room is checked again for each entry.
        if (left < bundle::kEntryFixedSize) {
            return false;
        }
        const auto kind = static_cast<std::uint8_t>(p[0]);
        const std::uint16_t nameLength = u16(p + 2);
        const std::uint32_t id = u32(p + 4);
        const std::uint64_t offset = u64(p + 8);
        const std::uint64_t size = u64(p + 16);
        const std::uint32_t crc = u32(p + 24);
        p += bundle::kEntryFixedSize;
        left -= bundle::kEntryFixedSize;
        if (nameLength > left) {
            return false;
        }
        ResourceEntry entry;
        entry.crc = crc;
        switch (kind) {
            case static_cast<std::uint8_t>(ResourceKind::Id):
                // An id or name length that the kind does not use must be zero, and a numeric id
                // must fit the 16 bits it is narrowed to below.
                if (nameLength != 0 || id > 0xFFFF) {
                    return false;
                }
                entry.kind = ResourceKind::Id;
                entry.id = static_cast<std::uint16_t>(id);
                break;
            case static_cast<std::uint8_t>(ResourceKind::Name):
                if (nameLength == 0 || id != 0) {
                    return false;
                }
                entry.kind = ResourceKind::Name;
                entry.name = QString::fromUtf8(p, nameLength);
                break;
            case static_cast<std::uint8_t>(ResourceKind::StringTable):
                if (nameLength != 0 || id != 0) {
                    return false;
                }
                entry.kind = ResourceKind::StringTable;
                break;
            default:
                return false;
        }
        p += nameLength;
        left -= nameLength;
        // The data lies between the header and the directory.
        const qint64 dataSpace = dataEnd - bundle::kHeaderSize;
        // Offsets count from the start of the bundle. Both numbers are bounded before they are
        // added, so the sum cannot wrap. With dataEnd 1000, offset 900 leaves room for at most 100
        // bytes.
        if (offset < static_cast<std::uint64_t>(bundle::kHeaderSize) ||
            offset > static_cast<std::uint64_t>(dataEnd) ||
            size > static_cast<std::uint64_t>(dataSpace) ||
            offset + size > static_cast<std::uint64_t>(dataEnd)) {
            return false;
        }
        // Rebased to the start of the file, so load needs no knowledge of where the bundle begins.
        entry.offset = bundleStart + static_cast<qint64>(offset);
        entry.size = static_cast<qint64>(size);
        entries.push_back(std::move(entry));
    }
    // Leftover bytes mean that the count and the directory size disagree.
    return left == 0;
}

// Works backwards from the end of the file: trailer, header, then directory, each number being
// checked before it is used to locate the next read. The base size stays the whole file size
// unless everything succeeds.
Parsed parse(qint64 fileSize, const ReadAt& readAt) {
    Parsed result;
    result.baseSize = fileSize;
    if (fileSize < bundle::kTrailerSize) {
        return result;
    }
    const auto trailer = readAt(fileSize - bundle::kTrailerSize, bundle::kTrailerSize);
    if (!trailer) {
        return result;
    }
    const char* t = trailer->constData();
    if (std::memcmp(t + 32, bundle::kTrailerMagic, sizeof bundle::kTrailerMagic) != 0) {
        return result;  // no bundle at all
    }
    // From here on the file claims to carry a bundle; anything that does not add up is damage.
    result.state = ResourceBundle::State::Damaged;
    const std::uint64_t directoryOffset = u64(t);
    const std::uint32_t directorySize = u32(t + 8);
    const std::uint32_t directoryCrc = u32(t + 12);
    const std::uint32_t count = u32(t + 16);
    const std::uint32_t version = u32(t + 20);
    const std::uint64_t bundleSize = u64(t + 24);
    if (version != bundle::kVersion ||
        bundleSize < static_cast<std::uint64_t>(bundle::kHeaderSize + bundle::kTrailerSize) ||
        bundleSize > static_cast<std::uint64_t>(fileSize)) {
        return result;
    }
    // A 300-byte bundle in a 1000-byte file starts at 700, which also becomes the base size.
    const qint64 start = fileSize - static_cast<qint64>(bundleSize);
    const qint64 directoryEnd = static_cast<qint64>(bundleSize) - bundle::kTrailerSize;
    // The directory must end exactly where the trailer begins. The offset is bounded first, so
    // adding the 32-bit size cannot wrap.
    if (directoryOffset < static_cast<std::uint64_t>(bundle::kHeaderSize) ||
        directoryOffset > static_cast<std::uint64_t>(directoryEnd) ||
        directoryOffset + directorySize != static_cast<std::uint64_t>(directoryEnd)) {
        return result;
    }
    const auto header = readAt(start, bundle::kHeaderSize);
    if (!header ||
        std::memcmp(header->constData(), bundle::kHeaderMagic, sizeof bundle::kHeaderMagic) != 0 ||
        u32(header->constData() + 8) != bundle::kVersion) {
        return result;
    }
    const auto directory = readAt(start + static_cast<qint64>(directoryOffset), directorySize);
    // A matching checksum shows only that the directory is unchanged, not that its numbers fit, so
    // parseDirectory still checks each of them.
    if (!directory || crc32(directory->constData(), directory->size()) != directoryCrc) {
        return result;
    }
    // Filled apart from the result, so entries read before a bad one never reach the caller.
    std::vector<ResourceEntry> entries;
    if (!parseDirectory(*directory, count, start, static_cast<qint64>(directoryOffset), entries)) {
        return result;
    }
    result.state = ResourceBundle::State::Present;
    result.baseSize = start;
    result.entries = std::move(entries);
    return result;
}

// Opens the file anew on each call and keeps no handle. A short read counts as failure, so the
// caller gets exactly the requested bytes or nothing.
std::optional<QByteArray> readFileAt(const QString& path, qint64 offset, qint64 size) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || !file.seek(offset)) {
        return std::nullopt;
    }
    QByteArray bytes = file.read(size);
    if (bytes.size() != size) {
        return std::nullopt;
    }
    return bytes;
}

std::optional<QByteArray> readBytesAt(const QByteArray& bytes, qint64 offset, qint64 size) {
    // The size is compared with what remains after the offset, because offset + size could
    // overflow; the earlier tests keep that difference from going negative.
    if (offset < 0 || size < 0 || offset > bytes.size() || size > bytes.size() - offset) {
        return std::nullopt;
    }
    return bytes.mid(offset, size);
}

}  // namespace

// A file that cannot be opened reads as Absent with a base size of 0, not as Damaged.
ResourceBundle ResourceBundle::fromFile(const QString& path) {
    ResourceBundle bundle;
    bundle.path_ = path;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return bundle;
    }
    const qint64 size = file.size();
    file.close();
    Parsed parsed =
        parse(size, [&](qint64 offset, qint64 length) { return readFileAt(path, offset, length); });
    bundle.state_ = parsed.state;
    bundle.baseSize_ = parsed.baseSize;
    bundle.entries_ = std::move(parsed.entries);
    return bundle;
}

// Parsing reads through the parameter, while later loads use the kept bytes_, which QByteArray
// shares without copying.
ResourceBundle ResourceBundle::fromBytes(const QByteArray& fileContents) {
    ResourceBundle bundle;
    bundle.inMemory_ = true;
    bundle.bytes_ = fileContents;
    Parsed parsed = parse(fileContents.size(), [&](qint64 offset, qint64 length) {
        return readBytesAt(fileContents, offset, length);
    });
    bundle.state_ = parsed.state;
    bundle.baseSize_ = parsed.baseSize;
    bundle.entries_ = std::move(parsed.entries);
    return bundle;
}

// Duplicate ids are not rejected by the parser; the first one in directory order wins.
const ResourceEntry* ResourceBundle::find(std::uint16_t id) const {
    for (const ResourceEntry& entry : entries_) {
        if (entry.kind == ResourceKind::Id && entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

const ResourceEntry* ResourceBundle::find(const QString& name) const {
    for (const ResourceEntry& entry : entries_) {
        if (entry.kind == ResourceKind::Name &&
            entry.name.compare(name, Qt::CaseInsensitive) == 0) {
            return &entry;
        }
    }
    return nullptr;
}

const ResourceEntry* ResourceBundle::findStringTable() const {
    for (const ResourceEntry& entry : entries_) {
        if (entry.kind == ResourceKind::StringTable) {
            return &entry;
        }
    }
    return nullptr;
}

// The entry must come from this bundle, since its offset means nothing in another file. The
// checksum runs over exactly the stored size, because both readers refuse a short result.
std::optional<QByteArray> ResourceBundle::load(const ResourceEntry& entry) const {
    std::optional<QByteArray> bytes = inMemory_ ? readBytesAt(bytes_, entry.offset, entry.size)
                                                : readFileAt(path_, entry.offset, entry.size);
    if (!bytes || crc32(bytes->constData(), bytes->size()) != entry.crc) {
        return std::nullopt;
    }
    return bytes;
}

// A missing entry and a failed load look the same here; callers that must tell them apart use find
// and load separately, as RegisterEmbeddedFont does.
std::optional<QByteArray> ResourceBundle::loadId(std::uint16_t id) const {
    const ResourceEntry* entry = find(id);
    return entry ? load(*entry) : std::nullopt;
}

std::optional<QByteArray> ResourceBundle::loadName(const QString& name) const {
    const ResourceEntry* entry = find(name);
    return entry ? load(*entry) : std::nullopt;
}

}  // namespace quarnel
