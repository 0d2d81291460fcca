#pragma once

namespace quarnel {

// Registers the font of every language of the string table: for base 0, 100, 200, ... up to the
// first base without a string, the resource named by the part of that string before its first
// "|" (RegisterEmbeddedFont, which ends the process when it fails).
void RegisterLanguageFonts();

}  // namespace quarnel
