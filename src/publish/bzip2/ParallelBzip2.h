#pragma once

#include <atomic>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "pool/WorkerPool.h"
#include "publish/bzip2/Bzip2Joiner.h"
#include "publish/bzip2/PieceCutter.h"

namespace quarnel {

// What the large files compressed at one time share: the pool their pieces run on and one bound on
// the pieces held in memory (read and not yet written), so that memory stays a few blocks per
// thread however many files are under way.
class Bzip2Pieces {
  public:
    // `limit`: pieces held at one time by all files together (at least one per file).
    // `stop` (optional): when it turns true, writers throw at their next piece.
    Bzip2Pieces(WorkerPool& pool, std::size_t limit, const std::atomic<bool>* stop = nullptr)
        : pool_(pool), limit_(limit), stop_(stop) {}

    WorkerPool& pool() const { return pool_; }
    std::size_t limit() const { return limit_; }
    bool stopped() const { return stop_ && stop_->load(); }
    std::atomic<std::size_t>& held() { return held_; }

  private:
    WorkerPool& pool_;
    const std::size_t limit_;
    const std::atomic<bool>* stop_;
    std::atomic<std::size_t> held_{0};
};

// Compresses one file into one bzip2 stream (block size 9) on every thread of a pool: the input
// is cut into pieces of one block each (PieceCutter), libbz2 compresses the pieces side by side as
// tasks of the pool, and their blocks are joined in order (Bzip2Joiner). `sink` receives the
// stream's bytes in order, on the thread that calls write() and finish(). Pieces in memory stay
// within the Bzip2Pieces bound. Not thread-safe itself: one thread feeds it.
class ParallelBzip2 {
  public:
    using Sink = std::function<void(const std::string&)>;

    ParallelBzip2(Bzip2Pieces& pieces, Sink sink);
    // Waits for the pieces still being compressed (their output is dropped).
    ~ParallelBzip2();
    ParallelBzip2(const ParallelBzip2&) = delete;
    ParallelBzip2& operator=(const ParallelBzip2&) = delete;

    // Takes `len` bytes of input; may wait while the pieces in memory are at their bound.
    // Throws std::runtime_error when a piece fails or the publish was stopped.
    void write(const char* data, std::size_t len);
    // Compresses what is left and ends the stream.
    void finish();

  private:
    struct Piece {
        std::string input;
        std::string stream;
        std::string error;
        bool done = false;  // under mutex_
    };

    void submit();
    // Joins and writes the finished pieces at the head of the queue.
    void writeReady();
    void writeFront();
    bool frontDone();

    Bzip2Pieces& pieces_;
    Sink sink_;
    PieceCutter cutter_;
    Bzip2Joiner joiner_;
    std::string current_;
    std::deque<std::shared_ptr<Piece>> queue_;  // submitted, in input order
    std::mutex mutex_;
    TaskGroup group_;
};

}  // namespace quarnel
