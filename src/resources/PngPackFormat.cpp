/*
 * Converts between a list of pictures and the stored image pack. The SHA-1 digest of the plain
 * payload is both the trailer and the XOR key, so buildPngPack hashes before it scrambles, while
 * unpackPngPack has to unscramble before it can compare the hash.
 */
#include "resources/PngPackFormat.h"

#include <QtEndian>
#include <limits>

#include "common/Sha1.h"
#include "resources/ResourceError.h"

namespace quarnel {

namespace {

// XOR undoes itself, so this one function scrambles and unscrambles. `key` must hold at least
// kPackTrailerSize bytes.
void xorWithKey(QByteArray& payload, const QByteArray& key) {
    char* bytes = payload.data();
    for (qsizetype i = 0; i < payload.size(); ++i) {
        bytes[i] = static_cast<char>(bytes[i] ^ key[i % kPackTrailerSize]);
    }
}

}  // namespace

bool unpackPngPack(const QByteArray& stored, QByteArray& payload, std::vector<TEntry>& entries) {
    payload.clear();
    entries.clear();
    if (stored.size() < kPackTrailerSize) {
        return false;
    }
    const qsizetype size = stored.size() - kPackTrailerSize;
    const QByteArray trailer = stored.right(kPackTrailerSize);
    QByteArray data = stored.left(size);
    xorWithKey(data, trailer);
    if (sha1(data) != trailer) {
        return false;
    }

    // The table ends at the end of the payload; walk back until the record of offset 0.
    std::vector<TEntry> table;
    // No count is stored; the record of offset 0 marks the table's start. Pictures of 100 and 50
    // bytes put the table at 150: the walk reads offset 100 at 150 + kEntrySize, then 0 at 150,
    // and stops.
    qsizetype position = size - kEntrySize;
    while (true) {
        if (position < 0) {
            return false;  // no record of offset 0 before the start of the payload
        }
        const char* record = data.constData() + position;
        TEntry entry;
        entry.id = qFromLittleEndian<qint32>(record);
        entry.reserved = qFromLittleEndian<qint32>(record + 4);
        entry.offset = qFromLittleEndian<qint32>(record + 8);
        table.push_back(entry);
        if (entry.offset == 0) {
            break;
        }
        position -= kEntrySize;
    }
    // `position` is now the start of the table: every picture lies in front of it.
    for (const TEntry& entry : table) {
        if (entry.offset < 0 || entry.offset >= position) {
            return false;
        }
    }
    // The outputs are set only once every check has passed, so a failure leaves them cleared.
    payload = std::move(data);
    entries = std::move(table);
    return true;
}

QByteArray buildPngPack(const std::vector<PackPicture>& pictures) {
    if (pictures.empty()) {
        throw ResourceError("An image pack needs at least one picture");
    }
    QByteArray payload;
    std::vector<TEntry> table;
    for (const PackPicture& picture : pictures) {
        // An empty first picture would give the second one offset 0 as well, and the backward walk
        // would stop there and miss the first record. The size limit keeps offsets within a
        // qint32.
        if (picture.png.isEmpty() ||
            payload.size() + picture.png.size() > std::numeric_limits<qint32>::max()) {
            throw ResourceError("An image pack picture is empty or the pack exceeds 2 GiB");
        }
        table.push_back({picture.id, 0, static_cast<qint32>(payload.size())});
        payload.append(picture.png);
    }
    for (const TEntry& entry : table) {
        char record[kEntrySize];
        qToLittleEndian<qint32>(entry.id, record);
        qToLittleEndian<qint32>(entry.reserved, record + 4);
        qToLittleEndian<qint32>(entry.offset, record + 8);
        payload.append(record, kEntrySize);
    }
    const QByteArray digest = sha1(payload);
    xorWithKey(payload, digest);
    payload.append(digest);
    return payload;
}

}  // namespace quarnel
