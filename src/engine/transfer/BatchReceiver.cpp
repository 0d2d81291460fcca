#include "engine/transfer/BatchReceiver.h"

#include <bzlib.h>
#include <algorithm>
#include <new>

#include "engine/transfer/BatchLimits.h"
#include "engine/transfer/SequentialReceiver.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

constexpr std::size_t outputBufferSize = 65536;

// What every stream of the entry's codec begins with: "BZh" and the block size digit, or a zstd
// frame's magic number. Anything else (a text answer, the other codec where an older
// download.php answered .bz2 files) is read by the sequential receiver, which needs no sizes.
bool canBeginStream(std::size_t position, char byte, bool zstd) {
    static constexpr char magic[] = "BZh";
    static constexpr unsigned char zstdMagic[] = {0x28, 0xb5, 0x2f, 0xfd};
    if (zstd) {
        return static_cast<unsigned char>(byte) == zstdMagic[position];
    }
    return position < 3 ? byte == magic[position] : byte >= '1' && byte <= '9';
}

// Whether `data` is the beginning of one bzip2 stream (possibly all of it): it decodes without
// error and no stream ends before its last byte.
bool isStreamStart(const std::vector<char>& data) {
    bz_stream stream{};
    if (BZ2_bzDecompressInit(&stream, 0, 0) != BZ_OK) {
        throw std::bad_alloc();
    }
    std::vector<char> sink(outputBufferSize);
    stream.next_in = const_cast<char*>(data.data());
    stream.avail_in = static_cast<unsigned int>(data.size());
    int rc = BZ_OK;
    while (rc == BZ_OK) {
        stream.next_out = sink.data();
        stream.avail_out = static_cast<unsigned int>(sink.size());
        rc = BZ2_bzDecompress(&stream);
        if (rc == BZ_OK && stream.avail_in == 0 && stream.avail_out != 0) {
            break;  // all of it consumed, the stream goes on
        }
    }
    BZ2_bzDecompressEnd(&stream);
    return rc == BZ_OK || (rc == BZ_STREAM_END && stream.avail_in == 0);
}

}  // namespace

BatchReceiver::BatchReceiver(ReceiveState& state, SequentialReceiver& sequential)
    : state_(state), sequential_(sequential) {}

BatchReceiver::~BatchReceiver() = default;

bool BatchReceiver::canCut(const PlanList& plan, std::size_t first, std::size_t end) {
    for (std::size_t k = first; k < end; ++k) {
        if (plan[k].size <= 0 || plan[k].size > batchLimit) {
            return false;
        }
    }
    return true;
}

void BatchReceiver::clear() {
    chunk_.clear();
    sizesWrong_ = false;
    workerFailed_ = false;
}

void BatchReceiver::begin() {
    clear();
    if (!entries_) {
        entries_ = std::make_unique<ParallelEntries>(*state_.hooks.pool,
                                                     batchLimits(state_.hooks.pool->budget()),
                                                     state_.hooks.notices, state_.hooks.placed);
    }
    if (carriesUpTo(state_.current)) {
        carrying_ = false;  // this request's settle() settles them with its own
        return;
    }
    finishCarried();  // (FileReceiver::begin has settled them already)
    entries_->restart(state_.current);
}

std::optional<BatchReceiver::CarriedStop> BatchReceiver::finishCarried() {
    if (!carrying_) {
        return std::nullopt;
    }
    carrying_ = false;
    ReceiveState& s = state_;
    entries_->drain();
    s.hashMismatches += entries_->takeMismatches();
    const std::size_t stopped = entries_->stoppedAt();
    if (stopped == ParallelEntries::none) {
        return std::nullopt;
    }
    for (std::size_t k = stopped; k < carriedEnd_; ++k) {
        s.bytesReceived -= (*s.plan)[k].size;
    }
    return CarriedStop{stopped, entries_->stoppedBySize(), entries_->stopFailure()};
}

void BatchReceiver::abandon() {
    chunk_.clear();
    state_.sink.discard();
}

std::size_t BatchReceiver::receive(const char* data, std::size_t n) {
    ReceiveState& s = state_;
    std::size_t offset = 0;
    while (offset < n) {
        if (s.current >= s.end) {
            entries_->drain();  // was the last entry whole?
        }
        if (entries_->stoppedAt() != ParallelEntries::none) {
            s.bytesReceived += static_cast<std::int64_t>(offset);
            if (resumableFromStop()) {
                return toSequential(data + offset, n - offset) ? n : 0;
            }
            return 0;  // settle() tells which entry stopped and why
        }
        if (s.current >= s.end) {
            s.unexpectedData = true;
            s.serverText = receivedText(data + offset, n - offset);
            s.bytesReceived += static_cast<std::int64_t>(offset);
            return 0;
        }
        if (!s.sink.isOpen() && !s.openEntry()) {
            s.bytesReceived += static_cast<std::int64_t>(offset);
            return 0;
        }
        const File& entry = (*s.plan)[s.current];
        // The start of each entry must be the start of a stream; anything else (the server's
        // "Missing" answer) is left to the sequential receiver, which reads it as text.
        for (std::size_t i = offset; chunk_.size() + (i - offset) < 4 && i < n; ++i) {
            if (!canBeginStream(chunk_.size() + (i - offset), data[i], entry.fetchZstd)) {
                s.bytesReceived += static_cast<std::int64_t>(offset);
                return toSequential(data + offset, n - offset) ? n : 0;
            }
        }
        const std::size_t wanted = static_cast<std::size_t>(entry.size) - chunk_.size();
        const std::size_t take = std::min(wanted, n - offset);
        if (chunk_.empty()) {
            // Room for the entry's listed size (at most a batch's) at once: growing a buffer of
            // megabytes step by step would hold the old copy and twice the room meanwhile.
            chunk_.reserve(static_cast<std::size_t>(entry.size));
        }
        chunk_.insert(chunk_.end(), data + offset, data + offset + take);
        offset += take;
        s.entryBytes += static_cast<std::int64_t>(take);
        if (take == wanted) {
            ParallelEntries::Entry cut;
            cut.index = s.current;
            cut.file = &entry;
            cut.data = std::move(chunk_);
            cut.sink = std::move(s.sink);
            chunk_ = {};
            s.entryBytes = 0;
            ++s.current;
            entries_->submit(std::move(cut));
        }
    }
    s.bytesReceived += static_cast<std::int64_t>(n);
    return n;
}

bool BatchReceiver::toSequential(const char* data, std::size_t n) {
    ReceiveState& s = state_;
    // The entries cut so far are finished first, so that their messages come before any of
    // the sequential receiver's.
    entries_->drain();
    s.hashMismatches += entries_->takeMismatches();
    std::vector<char> rest;
    if (entries_->stoppedAt() != ParallelEntries::none) {
        if (!resumableFromStop()) {
            return false;
        }
        // The stopped entry was not one stream of its listed size: decoded again from its
        // first byte, stream by stream.
        rest = entries_->takeStoppedData();
        s.current = entries_->stoppedAt();
        s.bytesReceived -= static_cast<std::int64_t>(rest.size());
    }
    rest.insert(rest.end(), chunk_.begin(), chunk_.end());
    chunk_.clear();
    if (data) {
        rest.insert(rest.end(), data, data + n);
    }
    s.bytesReceived -= s.entryBytes;
    s.entryBytes = 0;
    s.sink.discard();
    s.active = &sequential_;
    return rest.empty() || sequential_.receive(rest.data(), rest.size()) == rest.size();
}

bool BatchReceiver::resumableFromStop() const {
    // The stopped entry's bytes, the entry being cut and what follows are one stretch of the
    // answer only when nothing after the stopped entry was handed to the workers.
    return entries_->stoppedBySize() && entries_->stoppedAt() + 1 == state_.current;
}

void BatchReceiver::settle() {
    ReceiveState& s = state_;
    if (chunk_.empty() && s.current == s.end && s.end < s.plan->size() &&
        entries_->stoppedAt() == ParallelEntries::none) {
        carrying_ = true;  // see the class comment
        carriedEnd_ = s.end;
        return;
    }
    entries_->drain();
    s.hashMismatches += entries_->takeMismatches();
    const std::size_t stopped = entries_->stoppedAt();
    if (stopped == ParallelEntries::none) {
        // An answer that ended inside an entry: either it was cut short, or the entry's listed
        // size is larger than its stream, which a stream ending inside the bytes shows.
        if (!chunk_.empty() && !isStreamStart(chunk_)) {
            workerFailed_ = !toSequential(nullptr, 0) && !s.notBzip2 && !s.unexpectedData;
        }
        return;
    }
    if (resumableFromStop()) {
        workerFailed_ = !toSequential(nullptr, 0) && !s.notBzip2 && !s.unexpectedData;
        return;
    }
    // The entries from the stopped one on are not in place: the bytes counted for them go.
    for (std::size_t k = stopped; k < s.current; ++k) {
        s.bytesReceived -= (*s.plan)[k].size;
    }
    s.bytesReceived -= s.entryBytes;
    s.entryBytes = 0;
    chunk_.clear();
    s.sink.discard();
    s.current = stopped;
    sizesWrong_ = entries_->stoppedBySize();
    workerFailed_ = !sizesWrong_;
    if (workerFailed_ && !s.stopped) {
        s.stopped = entries_->stopFailure();
    }
}

}  // namespace quarnel
