#pragma once

#include <QString>
#include <cstdint>
#include <exception>
#include <memory>

namespace quarnel {

// What went wrong, as a value. Steps return it (a failure that ends the step) or report it while
// they go on (a notice); one function (failureBoxes) turns it into the message boxes the player
// sees, and describeFailure into the line quarnel-update prints.
enum class FailureKind {
    // Failures that end a step.
    ListDownload,       // files.xml could not be fetched: address, libcurl code and text, or the
                        // `httpStatus` of an answer outside 2xx (`reason` names it)
    ListTooLarge,       // files.xml is larger than `limitBytes`: address
    ListKeyDamaged,     // the launcher's own public key is not a key
    ListSignatureLost,  // files.xml.sig could not be fetched: address, libcurl code and text
    ListNotSigned,      // the signature does not hold: address, `signatureCheck`, HTTP status
    ListReplayed,       // the list is older than the stored stamp: address, `newest`, `stored`
    ListRejected,       // files.xml was read and rejected: `reason` (the XML parser's words),
                        // or `path` (a path that would leave the game folder); address
    SelfDownload,       // the new launcher was not fetched or not started: path, address, why
                        // (with `httpStatus` where the answer was outside 2xx)
    FolderNotCreated,   // a folder the entries need: path, system error
    EntryDownload,      // one GET of a large entry failed: path, address, why (with
                        // `httpStatus` where the answer was outside 2xx)
    BatchDownload,      // a download.php batch failed: `serverText` (the server's words;
                        // "HTTP 503 Service Unavailable" with `httpStatus` for an error answer),
                        // or the entry `path` with libcurl's code, `stoppedBy` or `endedEarly`
    SpaceShort,         // the plan needs more than the game folder's file system has free:
                        // path (the folder), `wanted` (needed), `available` (free), in bytes
    FolderBusy,         // another job holds the game folder's lock (and the job was not to
                        // wait): path (the folder)
    BadAddress,         // the server address does not end with "/": address
    GameMissing,        // the game executable to start does not exist: path
    Unexpected,         // an exception inside the job or the window: `reason` is its message
                        // (empty for one that has none; `path` the entry being received, and
                        // `outOfMemory`, for one that stopped a transfer)
    // Notices: shown while the work goes on.
    FileUnreadable,    // a file to digest cannot be opened: path, system error
    DigestFailed,      // the digest itself failed (no box)
    FileInUse,         // the first file of a fetch step cannot be opened: system error
    FileNotWritten,    // a later file cannot be opened, given its mode or renamed: path, error
    WriteFailed,       // writing the temporary file of the entry `path` failed: `written`,
                       // `wanted`, system error (ENOSPC or EDQUOT: the disk is full)
    Damaged,           // the decoder refused the data: `serverText` (the data), `decoderCode`
    HashMismatch,      // a received entry failed its digest: path
    HashMismatches,    // several received entries failed their digest: `count` of them, `path`
                       // the first, `reason` the first few paths (", " between them)
    TooLong,           // a path is too long for the original's buffers: `reason` (the text)
    ExeFolderMissing,  // the game executable's folder could not be made
};

struct Failure {
    Failure() = default;
    explicit Failure(FailureKind k) : kind(k) {}

    FailureKind kind = FailureKind::Unexpected;
    QString path;     // the entry, file or folder
    QString address;  // the request's address
    int systemError = 0;
    int curlCode = 0;  // CURLcode; 0 when libcurl did not fail
    QString curlText;  // libcurl's own words for curlCode
    // CURLE_WRITE_ERROR after this side stopped the transfer (a file not written, data refused):
    // what stopped it, already shown as a notice. libcurl's words for it would blame the disk.
    std::shared_ptr<const Failure> stoppedBy;
    long httpStatus = 0;
    QString serverText;  // the text the server sent where data was expected
    QString reason;      // the engine's words for what happened
    std::int64_t written = 0, wanted = 0;
    int decoderCode = 0;
    // Damaged data of a zstd frame: libzstd's words ("Data corruption detected"), shown instead
    // of `decoderCode`, which is bzip2's; empty for bzip2.
    QString zstdError;
    std::int64_t limitBytes = 0;
    std::int64_t available = 0;
    double newest = 0.0, stored = 0.0;
    bool missingAnswer = false;  // download.php answered "Missing" for the entry `path`
    // EntryDownload, BatchDownload: the answer ended, without an error, before the entry `path`
    // was complete.
    bool endedEarly = false;
    bool outOfMemory = false;  // Unexpected: memory ran out while the entry `path` was received
    int signatureCheck = 0;    // ListNotSigned: the SignatureCheck value that refused the list
    std::int64_t count = 0;    // HashMismatches: how many entries

    // The failure of a step that could not get a libcurl handle (curl_easy_init failed): libcurl's
    // code and words for it, the entry `path` where one was being fetched.
    static Failure noTransferHandle(FailureKind kind, const QString& path = QString());
    // This side stopped the transfer of the entry `entryPath` for `stop` (a file not written,
    // data refused; its notice shown): names the file (the stop's own path where it has one)
    // and carries the stop, with libcurl's code for the aborted write.
    void stopHere(const Failure& stop, const QString& entryPath);
    // The failure an exception that ended the job or the window's work stands for: its message,
    // nothing for one that is no std::exception. Call in a catch block.
    static Failure unexpected(const std::exception_ptr& error);

    // True for the kinds that are shown while the work goes on.
    bool isNotice() const;
    // True for a write that failed because the file system has no room left.
    bool isDiskFull() const;
};

// One line naming what failed and why, with the address or file: what quarnel-update prints.
QString describeFailure(const Failure& failure);

// The failure text (engine/ports/OwnTexts.h) that says why a ListNotSigned failure's list was
// refused.
int signatureWhyText(const Failure& failure);

// The system's words for errno value `error` ("Permission denied").
QString systemErrorText(int error);
// True for an error that says a running program holds the file (busy text file, busy, locked).
bool isHeldByProgram(int error);
// True for an error that says the folder or file may not be written (permissions, read-only).
bool isNotWritable(int error);
// A timestamp of the list (days since 1899-12-30 00:00 UTC) as "yyyy-MM-dd HH:mm UTC".
QString timestampText(double days);

}  // namespace quarnel
