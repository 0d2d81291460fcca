#pragma once

#include <QString>

namespace quarnel {

// A manifest path may only name a file inside the game folder: after every '\' becomes '/', it
// must not be empty, absolute or carry a drive prefix ("C:"), and none of its parts may be empty,
// "." or ".."; it may not hold a NUL character.
bool isSafeManifestPath(const QString& path);

}  // namespace quarnel
