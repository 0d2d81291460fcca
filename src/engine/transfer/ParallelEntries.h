#pragma once

#include <cstddef>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "engine/disk/EntrySink.h"
#include "engine/disk/PlacedFiles.h"
#include "engine/failure/Notices.h"
#include "engine/manifest/File.h"
#include "pool/WorkerPool.h"

namespace quarnel {

// The workers behind a batch answer that has been cut into entries by their compressed sizes:
// each entry's bzip2 stream is decoded, digested and written by a task of the engine's pool, while
// the entries replace their targets (and show their messages) strictly in entry order, as the
// sequential receiver would. An entry whose bytes are not exactly one whole stream (the sizes
// of the list do not match the answer) stops everything from that entry on, so that the caller
// can receive the rest sequentially.
//
// An entry of many blocks (a large file in a batch) is decoded block by block by tasks of the same
// pool (Bzip2BlockDecoder), so that the end of a batch is not one worker decoding one large file
// while the others wait. Up to `Limits::blockEntries` such entries at a time: a worker holding one
// more decodes it whole itself. No task of an entry sleeps for its turn, so a batch keeps the
// pool's budget but for the tasks feeding the block decoders, one per entry decoded that way
// (docs/engine.md, "Threads").
class ParallelEntries {
  public:
    struct Entry {
        std::size_t index = 0;
        const File* file = nullptr;
        std::vector<char> data;  // the entry's compressed bytes
        EntrySink sink;          // its opened temporary file
    };

    struct Limits {
        // Compressed bytes and entries (each holding an open file) in flight, beyond which
        // submit() waits; one entry always goes.
        std::size_t bytes = 12u << 20;
        std::size_t entries = 64;
        // Entries of at least this many compressed bytes are decoded block by block on
        // `blockWorkers` threads, at most `blockEntries` entries at a time; 0 never.
        std::size_t blockEntryBytes = 0;
        unsigned blockWorkers = 2;
        unsigned blockEntries = 1;
    };

    // One task of `pool` per entry submitted; the pool's budget is how many run at once.
    // Entries put in place are noted in `placed` when there is one.
    ParallelEntries(WorkerPool& pool, Limits limits, Notices notices,
                    PlacedFiles* placed = nullptr);
    ~ParallelEntries();
    ParallelEntries(const ParallelEntries&) = delete;
    ParallelEntries& operator=(const ParallelEntries&) = delete;

    // A new request: the entries submitted next begin at `first`. Call only when drained.
    void restart(std::size_t first);
    // Waits (running queued entries itself) while the limits are reached.
    void submit(Entry entry);
    // Waits until every submitted entry is done, running queued entries itself.
    void drain();

    static constexpr std::size_t none = static_cast<std::size_t>(-1);
    // The first entry that failed (shown), or was not one whole stream; `none` if none did.
    // Entries after it were dropped without a message.
    std::size_t stoppedAt() const;
    // The stop came from an entry that was not one whole stream (no message shown).
    bool stoppedBySize() const;
    // Digest mismatches since the last call.
    int takeMismatches();
    // What stopped the entries at stoppedAt() when it was not their size (already shown as a
    // notice): the file and the system error.
    std::optional<Failure> stopFailure() const;
    // The bytes of the entry that was not one whole stream, for the sequential receiver.
    std::vector<char> takeStoppedData();

  private:
    enum class Decoded { Whole, NotOneStream, WriteFailed };
    struct Outcome {
        Decoded decoded = Decoded::NotOneStream;
        std::size_t written = 0, wanted = 0;
        int error = 0;
    };

    // The task of one submitted entry: takes the oldest queued entry.
    void work();
    Outcome decode(Entry& entry, std::vector<char>& buffer);
    // The entry decoded by the fast block decoder when it is one plainly intact stream; nothing
    // when libbz2 is to decode it (the entry's file is then empty again).
    std::optional<Outcome> decodeFast(Entry& entry, std::vector<char>& buffer);
    Outcome decodeWithLibbz2(Entry& entry, std::vector<char>& buffer);
    // The entry's one zstd frame, decoded into its mapped file.
    Outcome decodeZstd(Entry& entry);
    // Appends decoded bytes to the entry's sink; false with the outcome set when that fails.
    static bool append(EntrySink& sink, const char* data, std::size_t n, Outcome& outcome);
    Outcome decodeBlocks(Entry& entry);
    struct Parked {
        Entry entry;
        Outcome outcome;
    };
    struct Committed {
        bool stop = false;
        bool bySize = false;
        int mismatch = 0;
        std::optional<Failure> failure;
    };
    // Commits the entry if it is its turn, and then every parked entry whose turn follows;
    // parks it otherwise.
    void finish(Entry& entry, const Outcome& outcome);
    Committed commit(Entry& entry, const Outcome& outcome, bool dropped);

    const Limits limits_;
    Notices notices_;
    PlacedFiles* placed_ = nullptr;
    // Last in the engine's lock order (docs/engine.md, "Lock order"): held for a few assignments
    // only, never while a task is submitted, a notice shown or another lock taken.
    mutable std::mutex lock_;
    std::deque<Entry> queue_;
    std::vector<std::vector<char>> buffers_;  // output buffers of tasks that ended, for the next
    std::size_t inFlight_ = 0;                // compressed bytes submitted and not yet finished
    std::size_t pending_ = 0;                 // entries submitted and not yet finished
    std::size_t nextCommit_ = 0;              // the entry whose turn it is to replace its target
    std::map<std::size_t, Parked> parked_;    // decoded, waiting for their turn
    std::size_t stoppedAt_ = none;
    bool stoppedBySize_ = false;
    int mismatches_ = 0;
    std::vector<char> stoppedData_;
    std::optional<Failure> stopFailure_;
    bool stopping_ = false;
    unsigned blockEntriesNow_ = 0;      // entries being decoded block by block, under lock_
    std::unique_ptr<TaskGroup> tasks_;  // last: its tasks use the members above
};

}  // namespace quarnel
