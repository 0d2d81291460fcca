#pragma once

#include <QString>

namespace quarnel {

// The window's own words beyond the language texts (ids 0 to 14): the names and tooltips of the
// buttons, which screen readers speak too, and the "of" of the transfer line. A language may carry
// them in its string table at windowTextBase + its base + the text's id; where the table lacks one,
// the built-in text stands (English at base 0, Spanish at base 100, English for any other base).
enum WindowTextId {
    windowTextClose = 0,
    windowTextMinimise = 1,
    windowTextWebsite = 2,
    windowTextAccount = 3,
    windowTextCommunity = 4,
    windowTextPlay = 5,
    windowTextFullCheck = 6,
    windowTextCancel = 7,
    windowTextEnglish = 8,  // the name of the language of base 0, in that language
    windowTextSpanish = 9,  // the name of the language of base 100, in that language
    windowTextOf = 10,      // between the amounts of the transfer line: "32 MB of 55 MB"
    windowTextCount = 11,
};

inline constexpr int windowTextBase = 2000;

// The text `id` of the language with base `languageBase`, from the string table or built in.
QString windowText(int languageBase, WindowTextId id);

}  // namespace quarnel
