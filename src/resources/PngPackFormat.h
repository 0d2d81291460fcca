#pragma once

#include <QByteArray>
#include <vector>

#include "resources/TEntry.h"

namespace quarnel {

// Unscrambles and checks a stored image pack and reads its entry table backwards from the end of
// the payload, so `entries` holds the table in reverse order, the record with offset 0 last.
// Returns false, leaving both outputs empty, when the pack is damaged: fewer than 20 bytes, a
// digest that does not match, a payload shorter than one record, a table without a record of
// offset 0, or an offset outside the picture data in front of the table.
bool unpackPngPack(const QByteArray& stored, QByteArray& payload, std::vector<TEntry>& entries);

// The stored pack of `pictures` (complete PNG streams) under their ids: the pictures one after
// the other, the first at offset 0, then the table with the first picture's record first, then
// the digest trailer. Ids may repeat; the later record of an id wins when reading.
struct PackPicture {
    std::int32_t id = 0;
    QByteArray png;
};
QByteArray buildPngPack(const std::vector<PackPicture>& pictures);

}  // namespace quarnel
