#pragma once

#include <string_view>

namespace quarnel {

// Matches a game path (UTF-8, '/' between folders) against an operator's pattern:
//   *   any run of characters within one name (no '/')
//   ?   one character (not '/')
//   **  any run of characters, '/' included; "**/" also matches no folder at all
// '\' in the pattern is a folder separator like '/', and a leading '/' anchors it at the game
// folder. A pattern without a separator is matched against every single name in the path (the
// file name and each folder name); a pattern with one against the whole path and each of its
// folder prefixes. A pattern that matches a folder thus marks every file inside it. Case counts.
bool globMatch(std::string_view pattern, std::string_view path);

}  // namespace quarnel
