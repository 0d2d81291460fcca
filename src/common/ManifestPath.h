#pragma once

#include <QString>
#include <string_view>

namespace quarnel {

// A manifest path may only name a file inside the game folder: after every '\' becomes '/', it
// must not be empty, absolute or carry a drive prefix ("C:"), and none of its parts may be empty,
// "." or ".."; it may not hold a NUL character.
bool isSafeManifestPath(const QString& path);
// The same test of a path given as UTF-8 bytes (a kept plan's paths), without making a QString.
bool isSafeManifestPathUtf8(std::string_view path);

}  // namespace quarnel
