#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/disk/EntrySink.h"
#include "engine/failure/Notices.h"
#include "engine/manifest/File.h"

namespace quarnel {

class GameDirectory;
class PlacedFiles;
class Receiver;
class WorkerPool;

struct ReceiveHooks {
    // What goes wrong while entries arrive (the first file of a step that cannot be opened is
    // FileInUse), reported at once, in entry order.
    Notices notices;
    // An entry's first data arrived and its file was opened (status line, file bar).
    std::function<void(const File& entry, bool firstOfStep)> entryStarted;
    // Where batch entries and the blocks of a large file are decoded; without a pool every
    // answer is received sequentially.
    WorkerPool* pool = nullptr;
    // Where the entries put in place are noted with their status (the launcher's own new copy
    // is not); none when nobody asks.
    PlacedFiles* placed = nullptr;
};

// What the receivers of one fetch share: the range of the plan list being received and its
// cursor, the entry being written, the figures of the progress display and how the answer has
// ended so far. Used on the transfer's thread only.
struct ReceiveState {
    ReceiveState(const GameDirectory& folder, ReceiveHooks hooks);

    // The path of the entry being received; empty past the plan's end.
    QString currentPath() const;
    // Opens the current entry's temporary file in `sink` (its new name when it is the launcher's
    // own new copy); false when that failed (its notice shown, the transfer is to stop).
    bool openEntry();
    // The current entry's content is complete: replaces its target when its digest matched
    // (a mismatch is shown and counted) and moves on to the next; false when replacing failed
    // (its notice shown).
    bool commitEntry();
    // The current entry's output passed its listed length: it ends as a digest mismatch (shown)
    // and the request stops; current is the next entry.
    void refuseEntry();
    // A failure that makes this side stop the transfer: shown as a notice now and kept for the
    // request's end.
    void stop(const Failure& failure);
    // Keeps the start of a text where data was expected, for the message that shows it; true
    // while more of it is wanted.
    bool keepText(const char* data, std::size_t n);

    const GameDirectory& folder;
    ReceiveHooks hooks;
    PlanList* plan = nullptr;
    std::size_t current = 0;
    std::size_t end = 0;
    QString newName;  // the path that is written as path + ".new" (the launcher's own copy)
    EntrySink sink;   // the entry being received
    Receiver* active = nullptr;

    std::int64_t bytesReceived = 0;
    std::int64_t entryBytes = 0;  // compressed bytes consumed for the entry being received
    std::int64_t keptUntaken = 0;
    bool anyOpened = false;
    int hashMismatches = 0;

    // How the answer has ended so far.
    int lastDecoderResult = 0;
    bool notBzip2 = false;        // the data where a stream should begin was not bzip2
    bool unexpectedData = false;  // data arrived after the last entry of the range
    bool overLength = false;      // an entry's output passed its listed length
    bool startOver = false;       // a Range answer was neither the rest nor the whole file
    QString serverText;           // the text received where data was expected
    QByteArray pendingText;
    std::optional<Failure> stopped;  // what made this side stop the transfer
};

// What a message shows of a block of received data: its first kilobyte, as text.
QString receivedText(const char* data, std::size_t length);

}  // namespace quarnel
