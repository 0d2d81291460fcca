#pragma once

namespace quarnel {

// Ids of the language texts that the engine's displays and boxes use.
enum TextId {
    textNone = 0,  // no text (id 0 holds the font, never a line)
    textChecking = 1,
    textCouldNotUpdate = 3,
    textDownloading = 4,
    textMayStart = 6,
    textUpToDate = 7,
    textDownloadingList = 8,
    textFileInUse = 13,
    textCaseHint = 14,
    // Texts of this launcher's own, beyond the language block of ids 0 to 14: a string table may
    // hold them at its language's base plus the id; where it does not, the built-in text of
    // builtInText() is used.
    textRemoving = 20,
};

}  // namespace quarnel
