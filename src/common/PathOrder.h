#pragma once

#include <QString>
#include <string>
#include <string_view>

namespace quarnel {

// Paths of the update list name the same file when they differ only in case: clients compare
// them with case ignored.

// The order of the engine's entry set: case ignored, so two paths equal under it are one key.
// ASCII letters fold to their small forms; a path with any other character is compared in full
// by Qt's case-insensitive comparison.
bool foldedPathLess(const QString& a, const QString& b);

// The publisher's key for a relative UTF-8 path: its Unicode case folding, so that "Data/A.txt"
// and "data/a.TXT" give one key. files.xml lists its entries in the order of this key.
std::string caseFoldedKey(std::string_view path);

}  // namespace quarnel
