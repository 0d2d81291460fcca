#pragma once

namespace quarnel {

// Ids of the language texts that the engine's displays and boxes use.
enum TextId {
    textChecking = 1,
    textCouldNotUpdate = 3,
    textDownloading = 4,
    textMayStart = 6,
    textUpToDate = 7,
    textDownloadingList = 8,
    textFileInUse = 13,
    textCaseHint = 14,
};

}  // namespace quarnel
