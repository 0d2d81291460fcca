/*
 * Holds an image pack as its unscrambled payload in `data` and its offset table in `entries`, and
 * serves pictures from the two by id. A load replaces both together, since the offsets mean
 * nothing against another payload. Lookups take the first match in `entries`, which runs opposite
 * to the stored order, and yield either the raw PNG bytes or a decoded image.
 */
#include "resources/TPngPack.h"

#include <QBuffer>
#include <QImage>
#include <QImageReader>

#include "resources/PngPackFormat.h"
#include "resources/PngStream.h"
#include "resources/ProcessBundle.h"
#include "resources/ProcessEnd.h"
#include "resources/ResourceError.h"

namespace quarnel {

TPngPack::TPngPack(std::uint16_t resourceId) {
    LoadFromResource(resourceId);
}

void TPngPack::LoadFromResource(std::uint16_t resourceId) {
    LoadFromBytes(processBundle()->loadId(resourceId));
}

// For packs the launcher cannot do without: an absent or damaged one ends the process with code 1,
// so callers have no failure to handle.
void TPngPack::LoadFromBytes(const std::optional<QByteArray>& stored) {
    data.clear();
    entries.clear();
    if (!stored || !unpackPngPack(*stored, data, entries)) {
        endProcess(1);
    }
}

// The same load for callers that can go on without the pack; after a failure both members are
// empty and lookups find nothing.
bool TPngPack::TryLoadFromBytes(const std::optional<QByteArray>& stored) {
    data.clear();
    entries.clear();
    if (!stored || !unpackPngPack(*stored, data, entries)) {
        data.clear();
        entries.clear();
        return false;
    }
    return true;
}

std::optional<QByteArray> TPngPack::GetBytes(std::int32_t id) const {
    for (const TEntry& entry : entries) {
        // With id 7 stored twice, at offset 0 and later at 500, the record for 500 comes first
        // here and wins.
        if (entry.id == id) {
            // Records carry no length, so it is found by walking the PNG chunks up to IEND.
            const qsizetype length = pngStreamLength(data, entry.offset);
            if (length < 0) {
                return std::nullopt;
            }
            return data.mid(entry.offset, length);
        }
    }
    return std::nullopt;
}

void TPngPack::GetImage(std::int32_t id, QImage& image) const {
    for (const TEntry& entry : entries) {
        if (entry.id != id) {
            continue;
        }
        QByteArray bytes = data;  // shares the data; the buffer only reads
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::ReadOnly);
        // The reader starts at the buffer's current position, so the seek must come before the
        // read.
        buffer.seek(entry.offset);
        QImageReader reader(&buffer, "png");
        QImage picture;
        if (!reader.read(&picture)) {
            throw ResourceError(QStringLiteral("Picture %1 of the image pack does not decode: %2")
                                    .arg(id)
                                    .arg(reader.errorString())
                                    .toStdString());
        }
        // Assigned only after a successful decode; when this method throws, the caller's image is
        // unchanged.
        image = std::move(picture);
        return;
    }
    // The original text, and which picture it is: an operator's pack lacks that one.
    throw ResourceError(
        QStringLiteral("No such image! (picture %1 of the image pack)").arg(id).toStdString());
}

}  // namespace quarnel
