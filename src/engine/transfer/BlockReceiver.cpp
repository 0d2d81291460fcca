#include "engine/transfer/BlockReceiver.h"

#include <bzlib.h>
#include <unistd.h>
#include <algorithm>

#include "engine/disk/GameDirectory.h"
#include "engine/transfer/SequentialReceiver.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// Block decoders for one large file, at most: each holds about 5 MB (libbz2's 3.6 MB at level 9,
// a compressed block and its kept output), and memory stays bounded on any machine.
constexpr unsigned maxBlockWorkers = 4;
// How often a large entry's resume record is brought up to date, at most.
constexpr std::chrono::milliseconds recordInterval{250};

bool canBeginStream(std::size_t position, char byte) {
    static constexpr char magic[] = "BZh";
    return position < 3 ? byte == magic[position] : byte >= '1' && byte <= '9';
}

// A failure the decoder reported, as the notice the sequential receiver would show.
Failure decoderFailure(const Bzip2BlockDecoder::Outcome& outcome, const QString& path) {
    if (outcome.result == Bzip2BlockDecoder::Result::WriteFailed) {
        return writeFailure(path, outcome.written, outcome.wanted, outcome.error);
    }
    return damagedData(receivedText(outcome.text.data(), outcome.text.size()), outcome.code);
}

}  // namespace

BlockReceiver::BlockReceiver(ReceiveState& state, SequentialReceiver& sequential)
    : state_(state), sequential_(sequential) {}

BlockReceiver::~BlockReceiver() {
    decoder_.reset();  // its workers write to the sink
}

void BlockReceiver::begin() {
    decoder_.reset();
    headerBytes_.clear();
    resume_ = ResumeSource{};
    answerTaken_ = true;
    record_.reset();
    recordOnDisk_ = false;
}

void BlockReceiver::setResume(ResumeSource source) {
    resume_ = std::move(source);
    answerTaken_ = false;
}

void BlockReceiver::dropRecord() {
    if (recordOnDisk_ && state_.sink.folderFd() >= 0) {
        ::unlinkat(state_.sink.folderFd(), ResumeRecord::recordName(record_->target).c_str(), 0);
    }
    recordOnDisk_ = false;
    record_.reset();
}

void BlockReceiver::discard() {
    decoder_.reset();  // its workers write to the sink
    dropRecord();
    state_.sink.discard();
}

void BlockReceiver::abandon() {
    headerBytes_.clear();
    discard();
}

void BlockReceiver::saveProgress(bool now) {
    if (!record_ || !decoder_ || state_.sink.folderFd() < 0) {
        return;
    }
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastSave_ < recordInterval) {
        return;
    }
    lastSave_ = time;
    const Bzip2BlockDecoder::Checkpoint at =
        now ? decoder_->settleReceived() : decoder_->checkpoint();
    if (at.written == 0 || at == record_->at) {
        return;  // no block written yet, or none since the last time
    }
    record_->at = at;
    // A record that could not be written leaves the one before it (still true) or none.
    if (record_->write(state_.sink.folderFd())) {
        recordOnDisk_ = true;
    }
}

bool BlockReceiver::takeAnswer() {
    answerTaken_ = true;
    const ResponseHeaders* headers = resume_.headers;
    if (!resume_.kept) {
        return true;
    }
    const std::uint64_t asked = resume_.kept->at.bit / 8;
    if (headers && headers->status == 206 && headers->rangeFirst == asked && openKept()) {
        return true;
    }
    // Not the rest asked for (or the kept part is gone): it is not used again.
    const File& entry = (*state_.plan)[state_.current];
    auto [folder, name] = GameDirectory::splitPath(entry.diskPath().toUtf8().toStdString());
    if (const UniqueFd folderFd = state_.folder.openFolder(folder, false)) {
        ResumeRecord::remove(folderFd.get(), resume_.kept->target);
    }
    resume_.kept.reset();
    if (headers && headers->status == 200) {
        return true;  // the whole file, from its first byte
    }
    state_.startOver = true;
    return false;
}

bool BlockReceiver::openKept() {
    ReceiveState& s = state_;
    const ResumeRecord& kept = *resume_.kept;
    const File& entry = (*s.plan)[s.current];
    auto [folder, name] = GameDirectory::splitPath(entry.diskPath().toUtf8().toStdString());
    if (name != kept.target || !s.sink.resume(s.folder.openFolder(folder, false), name, kept.temp,
                                              entry, kept.at.written)) {
        s.sink.keep();  // the kept file is not this sink's to remove
        return false;
    }
    start(kept.at);
    headerBytes_ = "BZh";
    headerBytes_.push_back(kept.at.level);
    record_ = kept;
    recordOnDisk_ = true;
    lastSave_ = std::chrono::steady_clock::now();
    // The compressed bytes before the resume point count as received at once.
    const auto before = static_cast<std::int64_t>(kept.at.bit / 8);
    s.entryBytes = before;
    s.bytesReceived += before;
    s.keptUntaken += before;
    const bool firstOfStep = !s.anyOpened;
    s.anyOpened = true;
    if (s.hooks.entryStarted) {
        s.hooks.entryStarted(entry, firstOfStep);
    }
    return true;
}

void BlockReceiver::start(std::optional<Bzip2BlockDecoder::Checkpoint> at) {
    Bzip2BlockDecoder::Options options;
    options.pool = state_.hooks.pool;
    options.workers = std::clamp(state_.hooks.pool->budget(), 2u, maxBlockWorkers);
    options.resume = at;
    decoder_ = std::make_unique<Bzip2BlockDecoder>(state_.sink, options);
}

std::size_t BlockReceiver::receive(const char* data, std::size_t n) {
    ReceiveState& s = state_;
    if (s.current >= s.end) {
        return sequential_.receive(data, n);  // data after the entry, as it finds it
    }
    if (n == 0) {
        return 0;
    }
    if (!answerTaken_ && !takeAnswer()) {
        return 0;
    }
    if (!s.sink.isOpen() && !s.openEntry()) {
        return 0;
    }
    if (!decoder_) {
        // The header is checked before anything runs in parallel: an answer that is not bzip2
        // (the server's text, an error page) goes to the sequential receiver as it always did.
        const std::size_t earlier = headerBytes_.size();
        for (std::size_t i = 0; headerBytes_.size() < 4 && i < n; ++i) {
            if (!canBeginStream(headerBytes_.size(), data[i])) {
                headerBytes_.resize(earlier);
                return toSequential(earlier, data, n);
            }
            headerBytes_.push_back(data[i]);
        }
        if (headerBytes_.size() < 4) {
            s.bytesReceived += static_cast<std::int64_t>(n);
            s.entryBytes += static_cast<std::int64_t>(n);
            return n;
        }
        start(std::nullopt);
        const ResponseHeaders* headers = resume_.headers;
        if (headers && !resume_.url.empty() &&
            (!headers->etag.empty() || !headers->lastModified.empty())) {
            const File& entry = (*s.plan)[s.current];
            record_ = ResumeRecord{};
            record_->target = s.sink.targetName();
            record_->temp = s.sink.tempName();
            record_->url = resume_.url;
            record_->etag = headers->etag;
            record_->modified = headers->lastModified;
            record_->hash = entry.hash;
            record_->length = entry.length;
            lastSave_ = std::chrono::steady_clock::now();
        }
        if (earlier > 0) {
            // The header's first bytes came in calls of their own; they decode to nothing.
            decoder_->feed(headerBytes_.data(), earlier);
        }
    }
    const Bzip2BlockDecoder::Outcome outcome = decoder_->feed(data, n);
    switch (outcome.result) {
        case Bzip2BlockDecoder::Result::Continue:
            s.lastDecoderResult = BZ_OK;
            s.bytesReceived += static_cast<std::int64_t>(n);
            s.entryBytes += static_cast<std::int64_t>(n);
            saveProgress(false);
            return n;
        case Bzip2BlockDecoder::Result::Ended:
            s.lastDecoderResult = BZ_STREAM_END;
            if (!finishEntry()) {
                discard();
                return 0;
            }
            if (outcome.consumed < n) {
                // Data after the end of the stream, as the sequential receiver finds it.
                s.unexpectedData = true;
                s.serverText = receivedText(data + outcome.consumed, n - outcome.consumed);
                s.bytesReceived += static_cast<std::int64_t>(outcome.consumed);
                return 0;
            }
            s.bytesReceived += static_cast<std::int64_t>(n);
            return n;
        case Bzip2BlockDecoder::Result::Damaged:
            s.lastDecoderResult = outcome.code;
            [[fallthrough]];
        case Bzip2BlockDecoder::Result::WriteFailed:
            if (outcome.result == Bzip2BlockDecoder::Result::WriteFailed &&
                outcome.error == OutputBound::pastLength) {
                decoder_.reset();
                dropRecord();
                s.refuseEntry();
                return 0;
            }
            discard();
            s.stop(decoderFailure(outcome, s.currentPath()));
            return 0;
    }
    return 0;
}

std::size_t BlockReceiver::toSequential(std::size_t earlier, const char* data, std::size_t n) {
    ReceiveState& s = state_;
    s.active = &sequential_;
    const std::string first = std::move(headerBytes_);
    headerBytes_.clear();
    s.bytesReceived -= static_cast<std::int64_t>(earlier);
    s.entryBytes -= static_cast<std::int64_t>(earlier);
    if (earlier > 0 && sequential_.receive(first.data(), earlier) != earlier) {
        return 0;
    }
    return sequential_.receive(data, n);
}

bool BlockReceiver::finishEntry() {
    decoder_.reset();
    dropRecord();  // the temporary file is replaced or removed now
    return state_.commitEntry();
}

std::optional<Failure> BlockReceiver::abandonKeeping(bool keep) {
    // The answer ended before the workers' finding was reported: it is shown now, as the
    // sequential receiver showed it while the bytes arrived, once the temporary file is gone.
    std::optional<Failure> pending;
    bool kept = false;
    if (decoder_) {
        if (keep && record_) {
            // The whole blocks received so far are written first: they are what is kept.
            saveProgress(true);
        }
        if (const auto failure = decoder_->pendingFailure()) {
            if (failure->result == Bzip2BlockDecoder::Result::WriteFailed &&
                failure->error == OutputBound::pastLength) {
                pending = Failure{FailureKind::HashMismatch};
                pending->path = state_.currentPath();
                ++state_.hashMismatches;
            } else {
                pending = decoderFailure(*failure, state_.currentPath());
            }
        } else {
            kept = keep && recordOnDisk_;
        }
        decoder_.reset();
    }
    if (kept) {
        // The temporary file and its record stay for the next attempt.
        state_.sink.keep();
        record_.reset();
        recordOnDisk_ = false;
    }
    abandon();
    return pending;
}

}  // namespace quarnel
