#pragma once

#include "engine/ports/OwnTexts.h"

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
    // This launcher's own texts (OwnTexts.h), beyond the language block of ids 0 to 14.
    textOtherUpdate = failureTextBase + failureTextOtherUpdate,
    textRemoving = failureTextBase + failureTextRemoving,
    textNotAnswering = failureTextBase + failureTextNotAnswering,
    textRetryStalled = failureTextBase + failureTextRetryStalled,
    textRetryBroken = failureTextBase + failureTextRetryBroken,
};

}  // namespace quarnel
