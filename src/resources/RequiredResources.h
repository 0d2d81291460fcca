#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "resources/StringTable.h"
#include "resources/TEntry.h"

namespace quarnel {

// The pictures the window takes from the image pack: the background (-1) and, for each of the
// two language bases 0 and 100, the Cancel (50, 51), Full Check (52-54) and Start (55-57) button
// pictures. Without one the window stops with "No such image!".
const std::vector<std::int32_t>& requiredPictures();

// The texts the window takes from the string table: ids 0-14 and 100-114 (entry 0 of each
// language names its font). Texts outside these ids have built-in defaults.
const std::vector<std::uint16_t>& requiredTexts();

// The required pictures that `entries` (an image pack's table) lacks, in the order above.
std::vector<std::int32_t> missingPictures(const std::vector<TEntry>& entries);
// The required texts that `table` lacks.
std::vector<std::uint16_t> missingTexts(const StringTable& table);

// "50, 51, 150" for a message.
QString listOfIds(const std::vector<std::int32_t>& ids);

}  // namespace quarnel
