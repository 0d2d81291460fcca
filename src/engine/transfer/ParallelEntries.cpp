#include "engine/transfer/ParallelEntries.h"

#include <bzlib.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <memory>

#include "engine/bzip2/Bzip2BlockDecoder.h"
#include "engine/bzip2/Bzip2BlockScanner.h"
#include "engine/bzip2/FastBzip2Block.h"
#include "engine/zstd/ZstdEntryDecoder.h"

namespace quarnel {

namespace {

// Decoded bytes written at a time by a task decoding an entry whole.
constexpr std::size_t outputBlock = 256 * 1024;
// What the block decoder is fed at a time: it scans and cuts while its workers decode.
constexpr std::size_t blockFeed = 256 * 1024;

struct DecoderEnd {
    void operator()(bz_stream* stream) const { BZ2_bzDecompressEnd(stream); }
};

}  // namespace

ParallelEntries::ParallelEntries(WorkerPool& pool, Limits limits, Notices notices,
                                 PlacedFiles* placed)
    : limits_(limits),
      notices_(std::move(notices)),
      placed_(placed),
      tasks_(std::make_unique<TaskGroup>(pool)) {}

ParallelEntries::~ParallelEntries() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    tasks_.reset();  // entries already taken end; the queued ones are left
    queue_.clear();  // their sinks remove their temporary files
    parked_.clear();
}

void ParallelEntries::restart(std::size_t first) {
    std::lock_guard guard(lock_);
    nextCommit_ = first;
    stoppedAt_ = none;
    stoppedBySize_ = false;
    stoppedData_.clear();
    stopFailure_.reset();
}

void ParallelEntries::submit(Entry entry) {
    const std::size_t size = entry.data.size();
    // Room comes only when an entry is finished, that is when one of the tasks ends.
    tasks_->waitUntil([&] {
        std::lock_guard guard(lock_);
        return pending_ == 0 || (inFlight_ + size <= limits_.bytes &&
                                 pending_ < std::max<std::size_t>(1, limits_.entries));
    });
    {
        std::lock_guard guard(lock_);
        inFlight_ += size;
        ++pending_;
        queue_.push_back(std::move(entry));
    }
    tasks_->run([this] { work(); });
}

void ParallelEntries::drain() {
    tasks_->wait();
}

std::size_t ParallelEntries::stoppedAt() const {
    std::lock_guard guard(lock_);
    return stoppedAt_;
}

bool ParallelEntries::stoppedBySize() const {
    std::lock_guard guard(lock_);
    return stoppedBySize_;
}

int ParallelEntries::takeMismatches() {
    std::lock_guard guard(lock_);
    return std::exchange(mismatches_, 0);
}

std::optional<Failure> ParallelEntries::stopFailure() const {
    std::lock_guard guard(lock_);
    return stopFailure_;
}

std::vector<char> ParallelEntries::takeStoppedData() {
    std::lock_guard guard(lock_);
    return std::exchange(stoppedData_, {});
}

void ParallelEntries::work() {
    Entry entry;
    std::vector<char> buffer;
    {
        std::lock_guard guard(lock_);
        if (stopping_ || queue_.empty()) {
            return;
        }
        entry = std::move(queue_.front());  // entries are taken in order, whichever task runs
        queue_.pop_front();
        if (!buffers_.empty()) {
            buffer = std::move(buffers_.back());
            buffers_.pop_back();
        }
    }
    Outcome outcome;
    try {
        buffer.resize(outputBlock);
        outcome = decode(entry, buffer);
    } catch (const std::bad_alloc&) {
        outcome = Outcome{};  // treated as not one stream: received again sequentially
    }
    {
        std::lock_guard guard(lock_);
        buffers_.push_back(std::move(buffer));
    }
    finish(entry, outcome);
}

ParallelEntries::Outcome ParallelEntries::decode(Entry& entry, std::vector<char>& buffer) {
    if (!entry.data.empty() && canBeginZstd(entry.data.front())) {
        return decodeZstd(entry);  // one core decodes a frame faster than blocks could be cut
    }
    if (limits_.blockEntryBytes > 0 && entry.data.size() >= limits_.blockEntryBytes) {
        // A few such entries at a time: each decoder already runs on several cores. An entry
        // that comes while they are all taken is decoded whole on this task, as a small one is,
        // rather than sleeping for a place (a sleeping task would lend its place to one more
        // thread).
        bool mine = false;
        {
            std::lock_guard guard(lock_);
            if (blockEntriesNow_ < std::max(1u, limits_.blockEntries)) {
                ++blockEntriesNow_;
                mine = true;
            }
        }
        if (mine) {
            struct Leave {
                ParallelEntries& p;
                ~Leave() {
                    std::lock_guard guard(p.lock_);
                    --p.blockEntriesNow_;
                }
            } leave{*this};
            return decodeBlocks(entry);
        }
    }
    if (std::optional<Outcome> quick = decodeFast(entry, buffer)) {
        return *quick;
    }
    return decodeWithLibbz2(entry, buffer);
}

ParallelEntries::Outcome ParallelEntries::decodeZstd(Entry& entry) {
    Outcome outcome;
    ZstdEntryDecoder decoder;
    if (const int error = decoder.begin(entry.sink, *entry.file)) {
        outcome.decoded = Decoded::WriteFailed;
        outcome.error = error;
        outcome.wanted = static_cast<std::size_t>(std::max<std::int64_t>(entry.file->length, 0));
        return outcome;
    }
    std::size_t used = 0;
    const ZstdEntryDecoder::Result result =
        decoder.feed(entry.data.data(), entry.data.size(), used);
    // Damage of any kind, or a frame that is not all of the bytes, is "not one stream": the
    // sequential receiver decodes the entry again and shows what it finds.
    if (result == ZstdEntryDecoder::Result::Ended && used == entry.data.size()) {
        if (!decoder.finish()) {
            outcome.decoded = Decoded::WriteFailed;
            outcome.error = errno;
            return outcome;
        }
        outcome.decoded = Decoded::Whole;
    }
    return outcome;
}

bool ParallelEntries::append(EntrySink& sink, const char* data, std::size_t n, Outcome& outcome) {
    if (const auto refused = sink.append(data, n)) {
        outcome.decoded = Decoded::WriteFailed;
        outcome.error = refused->error;
        outcome.written = refused->written;
        outcome.wanted = refused->wanted;
        return false;
    }
    return true;
}

std::optional<ParallelEntries::Outcome> ParallelEntries::decodeFast(Entry& entry,
                                                                    std::vector<char>& buffer) {
    const auto* data = reinterpret_cast<const unsigned char*>(entry.data.data());
    const std::size_t size = entry.data.size();
    if (size < 4 || data[0] != 'B' || data[1] != 'Z' || data[2] != 'h' || data[3] < '1' ||
        data[3] > '9' || buffer.size() < FastBzip2Block::minimumCapacity) {
        return std::nullopt;
    }
    Outcome outcome;
    EntrySink& sink = entry.sink;
    // Whatever the fast decoder declines, libbz2 decodes from the start into an empty file.
    const auto decline = [&]() -> std::optional<Outcome> {
        if (!sink.restart()) {
            outcome.decoded = Decoded::WriteFailed;
            outcome.error = errno;
            return outcome;
        }
        return std::nullopt;
    };
    const FastBzip2Block::Lease block = FastBzip2Block::lease();
    std::uint64_t at = Bzip2BlockScanner::headerBits;
    std::uint32_t combined = 0;
    while (Bzip2BlockScanner::bitsAt(data, size, at, 48) == Bzip2BlockScanner::blockMagic) {
        if (!block->read(data, size, at, static_cast<char>(data[3]))) {
            return decline();
        }
        auto* out = reinterpret_cast<unsigned char*>(buffer.data());
        while (const std::size_t n = block->produce(out, buffer.size())) {
            if (!append(sink, buffer.data(), n, outcome)) {
                return outcome;
            }
        }
        if (!block->intact()) {
            return decline();
        }
        combined = ((combined << 1) | (combined >> 31)) ^ block->storedCrc();
        at = block->endBit();
    }
    // One whole stream and nothing after it: the end magic, the combined CRC, the last byte.
    if (Bzip2BlockScanner::bitsAt(data, size, at, 48) != Bzip2BlockScanner::endMagic ||
        Bzip2BlockScanner::bitsAt(data, size, at + 48, 32) != combined ||
        (at + 80 + 7) / 8 != size) {
        return decline();
    }
    outcome.decoded = Decoded::Whole;
    return outcome;
}

ParallelEntries::Outcome ParallelEntries::decodeWithLibbz2(Entry& entry,
                                                           std::vector<char>& buffer) {
    Outcome outcome;
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        return outcome;
    }
    const std::unique_ptr<bz_stream, DecoderEnd> decoder(&stream);
    stream.next_in = entry.data.data();
    stream.avail_in = static_cast<unsigned int>(entry.data.size());
    for (;;) {
        stream.next_out = buffer.data();
        stream.avail_out = static_cast<unsigned int>(buffer.size());
        const int rc = BZ2_bzDecompress(&stream);
        const std::size_t produced = buffer.size() - stream.avail_out;
        if (rc != BZ_OK && rc != BZ_STREAM_END) {
            return outcome;  // not bzip2 at all, or cut in the wrong place
        }
        if (!append(entry.sink, buffer.data(), produced, outcome)) {
            return outcome;
        }
        if (rc == BZ_STREAM_END) {
            if (stream.avail_in == 0) {
                outcome.decoded = Decoded::Whole;
            }
            return outcome;  // bytes left over: the next stream began inside this entry
        }
        if (stream.avail_in == 0 && produced == 0) {
            return outcome;  // the entry's bytes ended inside the stream
        }
    }
}

// The same outcome as decode(): Whole only when the bytes are exactly one stream that decoded
// whole. Damage of any kind reads as "not one stream", so the sequential receiver decodes the
// entry again and shows what it finds.
ParallelEntries::Outcome ParallelEntries::decodeBlocks(Entry& entry) {
    Outcome outcome;
    Bzip2BlockDecoder::Options options;
    options.pool = &tasks_->pool();
    options.workers = std::max(2u, limits_.blockWorkers);
    // The entry's bytes are all here already: a few pieces ahead of the workers keep them busy.
    options.byteLimit = 2u << 20;
    Bzip2BlockDecoder blocks(entry.sink, options);
    const char* data = entry.data.data();
    const std::size_t size = entry.data.size();
    for (std::size_t at = 0; at < size;) {
        const std::size_t n = std::min(blockFeed, size - at);
        const Bzip2BlockDecoder::Outcome fed = blocks.feed(data + at, n);
        at += n;
        switch (fed.result) {
            case Bzip2BlockDecoder::Result::Continue:
                continue;
            case Bzip2BlockDecoder::Result::Ended:
                if (at == size && fed.consumed == n) {
                    outcome.decoded = Decoded::Whole;
                }
                return outcome;  // or bytes left over: the next stream began inside this entry
            case Bzip2BlockDecoder::Result::Damaged:
                return outcome;
            case Bzip2BlockDecoder::Result::WriteFailed:
                outcome.decoded = Decoded::WriteFailed;
                outcome.written = fed.written;
                outcome.wanted = fed.wanted;
                outcome.error = fed.error;
                return outcome;
        }
    }
    // The entry's bytes ended inside the stream.
    if (const auto failure = blocks.pendingFailure();
        failure && failure->result == Bzip2BlockDecoder::Result::WriteFailed) {
        outcome.decoded = Decoded::WriteFailed;
        outcome.written = failure->written;
        outcome.wanted = failure->wanted;
        outcome.error = failure->error;
    }
    return outcome;
}

void ParallelEntries::finish(Entry& decoded, const Outcome& decodedOutcome) {
    std::unique_lock guard(lock_);
    if (nextCommit_ != decoded.index) {
        // An entry before it is still being decoded: its worker commits this one after its own,
        // and this worker goes on with the next entry meanwhile.
        parked_.emplace(decoded.index, Parked{std::move(decoded), decodedOutcome});
        return;
    }
    Entry entry = std::move(decoded);
    Outcome outcome = decodedOutcome;
    for (;;) {
        const bool dropped = stoppedAt_ != none;
        guard.unlock();
        const Committed committed = commit(entry, outcome, dropped);
        guard.lock();
        inFlight_ -= entry.data.size();
        if (committed.stop) {
            stoppedAt_ = entry.index;
            stoppedBySize_ = committed.bySize;
            if (committed.bySize) {
                stoppedData_ = std::move(entry.data);
            }
            stopFailure_ = std::move(committed.failure);
        }
        mismatches_ += committed.mismatch;
        ++nextCommit_;
        --pending_;
        const auto next = parked_.find(nextCommit_);
        if (next == parked_.end()) {
            return;
        }
        entry = std::move(next->second.entry);
        outcome = next->second.outcome;
        parked_.erase(next);
    }
}

// Replaces the entry's target, or drops it, with its message; in entry order.
ParallelEntries::Committed ParallelEntries::commit(Entry& entry, const Outcome& outcome,
                                                   bool dropped) {
    Committed committed;
    EntrySink& sink = entry.sink;
    const auto stop = [&](const Failure& failure) {
        notices_(failure);
        committed.stop = true;
        committed.failure = failure;
    };
    if (dropped) {
        sink.discard();
    } else if (outcome.decoded == Decoded::WriteFailed &&
               outcome.error == OutputBound::pastLength) {
        // Output past the entry's listed length: refused like content that fails its digest.
        notices_(sink.refuse(*entry.file));
        committed.mismatch = 1;
    } else if (outcome.decoded == Decoded::WriteFailed) {
        sink.discard();
        stop(writeFailure(entry.file->path, outcome.written, outcome.wanted, outcome.error));
    } else if (outcome.decoded == Decoded::NotOneStream) {
        sink.discard();
        committed.stop = committed.bySize = true;
    } else if (const std::optional<Failure> failure = sink.commit(*entry.file)) {
        if (failure->kind == FailureKind::HashMismatch) {
            notices_(*failure);
            committed.mismatch = 1;
        } else {
            stop(*failure);
        }
    } else if (placed_ && sink.placed()) {
        placed_->note(entry.file->path, *sink.placed());
    }
    return committed;
}

}  // namespace quarnel
