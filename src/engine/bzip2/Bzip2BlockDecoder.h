#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/bzip2/Bzip2BlockScanner.h"
#include "engine/disk/EntrySink.h"
#include "engine/disk/StreamCheckpoint.h"
#include "engine/manifest/File.h"
#include "pool/WorkerPool.h"

namespace quarnel {

// Decodes one bzip2 stream on several threads while its bytes arrive, block by block, and writes
// the content in order to a file while digesting it (MD5).
//
// The bytes are cut into pieces at every block magic the scanner finds. A worker decodes a piece
// with libbz2 as a small stream of its own ("BZh" and the level, the block's bits, the
// end-of-stream magic and the block's CRC as the combined CRC), so libbz2 checks the block's CRC.
// Only the worker holding the oldest piece writes; the others keep a few output chunks and then
// wait for their turn, so memory stays bounded whatever a block decodes to.
//
// A magic can occur by chance inside a block's bits. A piece that fails where its decoder needed
// bits beyond the piece is therefore joined with the next piece and decoded again; a failure
// inside the bits already given is the stream's own damage, found at the same place the
// sequential decoder finds it. The end of the stream is accepted only when every block before it
// decoded and the combined CRC after it matches.
class Bzip2BlockDecoder {
  public:
    // A place between two blocks up to which the stream has been decoded and written.
    using Checkpoint = StreamCheckpoint;

    struct Options {
        // Where the workers run (required): `workers` tasks of the pool, each decoding pieces
        // until the stream ends. They wait for their turn in their place of the budget; a wait
        // of the feeding thread, when it is a task of the pool, lets the pool run another task.
        WorkerPool* pool = nullptr;
        unsigned workers = 2;
        std::size_t chunkSize = 256 * 1024;  // output produced per decode step
        std::size_t bufferedChunks = 4;      // chunks a worker that is not the oldest may keep
        // Compressed bytes cut into pieces and not yet decoded, beyond which feed() waits.
        std::size_t byteLimit = 4u << 20;
        // A piece without any magic for this long is cut anyway (a damaged stream must not
        // grow a piece without bound); more than any block bzip2 writes.
        std::size_t maxPiece = 1280 * 1024;
        // For tests: places reported as block magics although none stands there.
        std::vector<Bzip2BlockScanner::Boundary> falseBoundaries;
        // Where a stream received in part before goes on (see Checkpoint): the sink must hold
        // the output before it (EntrySink::resume). Without it the stream is fed from its first
        // byte into an empty sink.
        std::optional<Checkpoint> resume;
    };

    enum class Result {
        Continue,     // every byte taken, the stream goes on
        Ended,        // the stream ended and decoded whole after `consumed` bytes of this call
        Damaged,      // a decode error: `code`, and `text` the start of the call it lies in
        WriteFailed,  // writing the output failed: `written` of `wanted` bytes, `error`
    };
    struct Outcome {
        Result result = Result::Continue;
        std::size_t consumed = 0;
        int code = 0;
        std::string text;
        std::size_t written = 0, wanted = 0;
        int error = 0;
    };

    // The content goes to `sink` (bounded, digested, written in order by the worker whose piece
    // is the oldest); the sink must outlive the decoder. The first bytes fed must be a valid
    // "BZh1".."BZh9" header.
    Bzip2BlockDecoder(EntrySink& sink, Options options);
    // Stops the workers (each within one decode step) and waits for them.
    ~Bzip2BlockDecoder();
    Bzip2BlockDecoder(const Bzip2BlockDecoder&) = delete;
    Bzip2BlockDecoder& operator=(const Bzip2BlockDecoder&) = delete;

    // Takes the next bytes of the stream. May wait while too much is in flight, and waits at a
    // possible end of the stream until it is known whether the stream ended there.
    // Throws std::bad_alloc when a decoder cannot get memory.
    Outcome feed(const char* data, std::size_t n);

    // A failure the workers found that no feed() has reported yet.
    std::optional<Outcome> pendingFailure();

    // Output of a piece that turned out to need more bits was taken back (after Ended).
    bool rolledBack() const { return rolledBack_; }
    // The last place between blocks decoded and written so far (the header's end at first).
    Checkpoint checkpoint();
    // The stream breaks off: waits until every whole block received so far is decoded and
    // written (or the decoder failed), and returns the checkpoint after them.
    Checkpoint settleReceived();

  private:
    struct Piece;
    struct Failure {
        Result result = Result::Damaged;
        int code = 0;
        std::uint64_t byte = 0;  // stream byte in which the decoder stopped
        std::size_t written = 0, wanted = 0;
        int error = 0;
        bool memory = false;
    };
    struct CallRecord {
        std::uint64_t first = 0, end = 0;  // stream bytes of one feed() call
        std::string head;                  // its first bytes, as a message shows them
    };
    class Worker;
    friend class Worker;

    // Sets the decoder up to go on at `at` (Options::resume). Throws std::invalid_argument when
    // the sink does not hold the output before it.
    void resumeAt(const Checkpoint& at);
    void cut(std::uint64_t bit, bool endsAtEnd);
    void submit(std::shared_ptr<Piece> piece);
    struct PendingEnd {
        std::uint64_t bit = 0;             // an end-of-stream magic
        std::vector<unsigned char> bytes;  // the stream's bytes from the one it begins in
        std::uint64_t trailerEnd() const { return (bit + 48 + 32 + 7) / 8; }
    };
    // At a possible end of the stream whose trailer has arrived: waits until it is known
    // whether the stream ends there. Returns an outcome unless the stream goes on.
    std::optional<Outcome> settleEnd(const PendingEnd& end, std::uint64_t callFirst, std::size_t n);
    Outcome reportFailure(const Failure& failure);
    std::string textAt(std::uint64_t byte) const;
    // False when the first magic is neither a block's nor the end's, at the byte `bad`.
    bool checkFirstMagic(const char* data, std::size_t n, std::uint64_t callFirst,
                         std::uint64_t& bad);

    EntrySink& sink_;
    const Options options_;

    // Transfer thread only.
    Bzip2BlockScanner scanner_;
    std::vector<Bzip2BlockScanner::Boundary> found_;
    std::vector<unsigned char> current_;  // bytes from currentFirstByte_ to the end so far
    std::uint64_t currentFirstByte_ = 4;
    std::uint64_t currentStartBit_ = Bzip2BlockScanner::headerBits;
    bool currentStartsAtEnd_ = false;
    std::deque<PendingEnd> pendingEnds_;  // possible ends not yet settled, in stream order
    std::deque<CallRecord> calls_;
    char level_ = '9';
    // The first magic after the header, byte by byte as the sequential decoder reads it.
    std::size_t firstMagicBytes_ = 0;
    std::uint64_t firstMagic_ = 0;
    bool failureReported_ = false;

    // Shared, under lock_: first in the engine's lock order (docs/engine.md, "Lock order"),
    // before the pool's (the feeder marks its sleeps on it Blocking).
    std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<Piece>> pieces_;  // not yet decoded and written, oldest first
    std::shared_ptr<Piece> provisional_;         // the bytes after a possible end, at a settle
    std::uint64_t provisionalGeneration_ = 0;
    bool joinWaiting_ = false;  // the oldest piece waits for more bytes to join
    std::uint64_t joinWaitGeneration_ = 0;
    std::size_t inFlight_ = 0;
    std::uint32_t combinedCrc_ = 0;
    std::uint64_t resolvedUpTo_ = Bzip2BlockScanner::headerBits;  // decoded and written up to
    std::uint64_t resolvedWritten_ = 0;                           // output before resolvedUpTo_
    std::optional<Failure> failure_;
    std::atomic<bool> stopping_{false};
    std::atomic<bool> failed_{false};

    // Written only by the worker whose piece is the oldest (handed over under lock_), like the
    // sink.
    bool rolledBack_ = false;

    std::unique_ptr<TaskGroup> workers_;
};

}  // namespace quarnel
