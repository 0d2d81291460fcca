#pragma once

#include <QString>
#include <string>
#include <string_view>

#include "engine/manifest/File.h"

namespace quarnel {

// Sets `entry.pack` and `entry.packOffset` from the list's `pack` and `offset` attributes as
// written, when both make sense: a pack path that is safe as an entry path is (it names a file
// inside the server folder, never outside it), ends in ".pack" and is valid UTF-8, and an offset
// of plain decimal digits, for an entry with a stream (size above 0). Anything else leaves the
// entry without a pack: it is fetched as any entry is. `last` is the previous entry's pack name;
// an entry of the same pack shares its text.
// Whether `pack` (UTF-8) is a pack path the fetch may ask for: safe as an entry path is, without
// '\\', ending in ".pack".
bool isPackPath(std::string_view pack);

struct LastPack {
    std::string bytes;
    QString text;
};
void readPackPlace(std::string_view pack, std::string_view offset, File& entry, LastPack& last);

}  // namespace quarnel
