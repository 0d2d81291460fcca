#pragma once

#include <QString>

namespace quarnel {

// This launcher's own texts, of failures and status lines, that the language texts (ids 0 to 14 of
// a language) do not hold. A language
// may carry them in its string table at failureTextBase + its base + the text's id; where the
// table lacks one, the built-in text of the language stands (English at base 0, Spanish at base
// 100, English for any other base), so tables made before these texts keep working. Texts hold
// %1, %2, ... for the parts named at each id.
enum FailureTextId {
    failureTextSpaceShort = 0,         // %1 bytes needed, %2 bytes free, %3 the folder
    failureTextDiskFull = 1,           // %1 the file that could not be written
    failureTextOtherUpdate = 2,        // no parts
    failureTextFolderBusy = 3,         // %1 the game folder
    failureTextRemoving = 4,           // the status line's prefix; the path follows
    failureTextServerUnreachable = 5,  // %1 why (libcurl's words or the HTTP status)
    failureTextTransferBroke = 6,      // %1 the file, %2 why
    failureTextNotDownloaded = 7,      // %1 the file, %2 the server's answer or its status
    failureTextNotWritable = 8,        // %1 the file, %2 the system's words
    failureTextNotWritten = 9,         // %1 the file, %2 the system's words
    failureTextNotRead = 10,           // %1 the file, %2 the system's words
    failureTextFolderNotCreated = 11,  // %1 the folder, %2 the system's words
    failureTextGameMissing = 12,       // %1 the game executable's path
    failureTextNotSigned = 13,         // %1 why (one of the texts 17 to 22)
    failureTextReplayed = 14,          // no parts
    failureTextListTooLarge = 15,      // %1 the list's address, %2 the limit in MiB
    failureTextUnexpected = 16,        // no parts: an unexpected failure that has no words
    failureTextKeyDamaged = 17,        // the why of text 13 ...
    failureTextSignatureLost = 18,
    failureTextSignatureMissing = 19,
    failureTextSignatureMalformed = 20,
    failureTextSignatureOtherKey = 21,
    failureTextSignatureMismatch = 22,    // ... up to here
    failureTextUnsafePath = 23,           // %1 a path of the list that would leave the game folder
    failureTextServerAnswered = 24,       // %1 the server's answer ("503 Service Unavailable")
    failureTextNotInstalledOffline = 25,  // %1 why the update list could not be had
    failureTextHashesMismatched = 26,     // %1 how many files, %2 the first few of them
    failureTextBadTimestamp = 27,         // %1 the entry, %2 its timestamp (not a finite number)
    failureTextNotAnswering = 28,         // the status line while a transfer receives nothing
    failureTextRetryStalled = 29,     // %1 the pause in seconds, %2 the try to come, %3 the tries
    failureTextRetryBroken = 30,      // the same, after a dropped connection
    failureTextBatchEndedEarly = 31,  // %1 the entry download.php's answer ended in
    failureTextOutOfMemory = 32,      // %1 the entry being received
    failureTextUnknownFailure = 33,   // %1 the entry being received
    failureTextCount = 34,
};

inline constexpr int failureTextBase = 1000;

// The built-in text `id` of the language with base `languageBase`; empty for an unknown id.
QString builtInFailureText(int languageBase, int id);

// A length of data for the player: "512 bytes", "3.4 MB", "1.2 GB" (decimal units, a full stop
// as decimal mark).
QString formatBytes(long long bytes);

}  // namespace quarnel
