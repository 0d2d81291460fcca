#include "engine/transfer/FileReceiver.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <optional>

#include "engine/disk/GameDirectory.h"

namespace quarnel {

namespace {

constexpr std::size_t outputBufferSize = 65536;
// How much of a text answer is kept for the message that shows it.
constexpr qsizetype errorTextLimit = 1024;
// Compressed bytes handed to the workers and not yet written, at most (one entry always goes).
constexpr std::size_t parallelByteLimit = 12u << 20;
// Entries handed to the workers and not yet written, at most: each holds an open temporary file,
// and a batch of tiny files would otherwise run the process out of file descriptors.
constexpr std::size_t parallelEntryLimit = 64;
// Block decoders for one large file, at most: each holds about 5 MB (libbz2's 3.6 MB at level 9,
// a compressed block and its kept output), and memory stays bounded on any machine.
constexpr unsigned maxBlockWorkers = 4;
// A batch entry of at least this much bzip2 (a few blocks) is decoded block by block as well.
constexpr std::size_t blockEntryBytes = 1u << 20;
// How often a large entry's resume record is brought up to date, at most.
constexpr std::chrono::milliseconds recordInterval{250};
// What every bzip2 stream begins with: "BZh" and the block size digit.
bool canBeginStream(std::size_t position, char byte) {
    static constexpr char magic[] = "BZh";
    return position < 3 ? byte == magic[position] : byte >= '1' && byte <= '9';
}

QString textOf(const char* data, std::size_t length) {
    const qsizetype shown = std::min<qsizetype>(static_cast<qsizetype>(length), errorTextLimit);
    return QString::fromUtf8(data, shown);
}

// The decoder refused the data: the data as text, the decoder's code.
Failure damaged(const QString& text, int code) {
    Failure failure{FailureKind::Damaged};
    failure.serverText = text;
    failure.decoderCode = code;
    return failure;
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

FileReceiver::FileReceiver(const GameDirectory& folder, Hooks hooks)
    : folder_(folder), hooks_(std::move(hooks)), buffer_(outputBufferSize) {}

FileReceiver::~FileReceiver() {
    blocks_.reset();
    discardOutput();
    closeDecoder();
}

void FileReceiver::begin(PlanList* plan, std::size_t first, std::size_t end, const QString& newName,
                         bool parallel) {
    discardOutput();
    closeDecoder();
    chunk_.clear();
    sizesWrong_ = false;
    workerFailed_ = false;
    // Cutting needs every entry's size; a single entry gains nothing from the workers.
    parallel = parallel && hooks_.pool;  // the workers are tasks of the pool
    parallel_ = parallel && end - first > 1 && newName.isEmpty();
    for (std::size_t k = first; parallel_ && k < end; ++k) {
        parallel_ = (*plan)[k].size > 0 && (*plan)[k].size <= batchLimit;
    }
    blockParallel_ = parallel && end - first == 1 && newName.isEmpty() &&
                     (*plan)[first].size > singleFetchThreshold;
    headerBytes_.clear();
    resume_ = ResumeSource{};
    answerTaken_ = true;
    startOver_ = false;
    record_.reset();
    recordOnDisk_ = false;
    if (parallel_) {
        if (!entries_) {
            ParallelEntries::Limits limits;
            limits.bytes = parallelByteLimit;
            limits.entries = parallelEntryLimit;
            limits.blockEntryBytes = blockEntryBytes;
            limits.blockWorkers = std::clamp(hooks_.pool->budget(), 2u, maxBlockWorkers);
            entries_ = std::make_unique<ParallelEntries>(*hooks_.pool, limits, hooks_.notices,
                                                         hooks_.placed);
        }
        entries_->restart(first);
    }
    plan_ = plan;
    current_ = first;
    end_ = end;
    newName_ = newName;
    notBzip2_ = false;
    unexpectedData_ = false;
    overLength_ = false;
    lastDecoderResult_ = BZ_OK;
    pendingText_.clear();
}

void FileReceiver::closeDecoder() {
    if (decoderActive_) {
        BZ2_bzDecompressEnd(&stream_);
        decoderActive_ = false;
    }
}

void FileReceiver::discardOutput() {
    blocks_.reset();  // its workers write to the temporary file
    dropRecord();
    discardReceivedFile(target_);
}

void FileReceiver::dropRecord() {
    if (recordOnDisk_ && target_.folderFd) {
        ::unlinkat(target_.folderFd.get(), ResumeRecord::recordName(record_->target).c_str(), 0);
    }
    recordOnDisk_ = false;
    record_.reset();
}

void FileReceiver::saveProgress(bool now) {
    if (!record_ || !blocks_ || !target_.folderFd) {
        return;
    }
    const auto time = std::chrono::steady_clock::now();
    if (!now && time - lastSave_ < recordInterval) {
        return;
    }
    lastSave_ = time;
    const Bzip2BlockDecoder::Checkpoint at =
        now ? blocks_->settleReceived() : blocks_->checkpoint();
    if (at.written == 0 || at == record_->at) {
        return;  // no block written yet, or none since the last time
    }
    record_->at = at;
    // A record that could not be written leaves the one before it (still true) or none.
    if (record_->write(target_.folderFd.get())) {
        recordOnDisk_ = true;
    }
}

void FileReceiver::setResume(ResumeSource source) {
    resume_ = std::move(source);
    answerTaken_ = false;
}

bool FileReceiver::takeAnswer() {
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
    auto [folder, name] =
        GameDirectory::splitPath((*plan_)[current_].diskPath().toUtf8().toStdString());
    if (const UniqueFd folderFd = folder_.openFolder(folder, false)) {
        ResumeRecord::remove(folderFd.get(), resume_.kept->target);
    }
    resume_.kept.reset();
    if (headers && headers->status == 200) {
        return true;  // the whole file, from its first byte
    }
    startOver_ = true;
    return false;
}

bool FileReceiver::openKept() {
    const ResumeRecord& kept = *resume_.kept;
    const File& entry = (*plan_)[current_];
    auto [folder, name] = GameDirectory::splitPath(entry.diskPath().toUtf8().toStdString());
    target_ = ReceivedFile{};
    target_.folderFd = folder_.openFolder(folder, false);
    if (!target_.folderFd || name != kept.target) {
        target_ = ReceivedFile{};
        return false;
    }
    target_.output.reset(
        ::openat(target_.folderFd.get(), kept.temp.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!target_.output || ::fstat(target_.output.get(), &status) != 0 ||
        !S_ISREG(status.st_mode) || static_cast<std::uint64_t>(status.st_size) < kept.at.written ||
        ::ftruncate(target_.output.get(), static_cast<off_t>(kept.at.written)) != 0) {
        target_ = ReceivedFile{};
        return false;
    }
    target_.tempName = kept.temp;
    target_.finalName = name;
    target_.bound = OutputBound(entry, target_.output.get());
    try {
        startBlocks(kept.at);
    } catch (const std::runtime_error&) {
        blocks_.reset();
        target_ = ReceivedFile{};
        return false;
    }
    headerBytes_ = "BZh";
    headerBytes_.push_back(kept.at.level);
    record_ = kept;
    recordOnDisk_ = true;
    lastSave_ = std::chrono::steady_clock::now();
    // The compressed bytes before the resume point count as received at once.
    const auto before = static_cast<std::int64_t>(kept.at.bit / 8);
    entryBytes_ = before;
    bytesReceived_ += before;
    keptUntaken_ += before;
    const bool firstOfStep = !anyOpened_;
    anyOpened_ = true;
    if (hooks_.entryStarted) {
        hooks_.entryStarted(entry, firstOfStep);
    }
    return true;
}

void FileReceiver::startBlocks(std::optional<Bzip2BlockDecoder::Checkpoint> at) {
    Bzip2BlockDecoder::Options options;
    options.pool = hooks_.pool;
    options.workers = std::clamp(hooks_.pool->budget(), 2u, maxBlockWorkers);
    options.allowOutput = [&bound = target_.bound](std::uint64_t written, std::size_t more) {
        return bound.allows(written, more);
    };
    options.resume = at;
    blocks_ = std::make_unique<Bzip2BlockDecoder>(target_.output.get(), options);
}

void FileReceiver::abandon(bool keep) {
    // The answer ended before the workers' finding was reported: it is shown now, as the
    // sequential receiver showed it while the bytes arrived, once the temporary file is gone.
    std::optional<Failure> pending;
    bool kept = false;
    if (blocks_) {
        if (keep && record_) {
            // The whole blocks received so far are written first: they are what is kept.
            saveProgress(true);
        }
        if (const auto failure = blocks_->pendingFailure()) {
            if (failure->result == Bzip2BlockDecoder::Result::WriteFailed &&
                failure->error == OutputBound::pastLength) {
                pending = Failure{FailureKind::HashMismatch};
                pending->path = currentPath();
                ++hashMismatches_;
            } else if (failure->result == Bzip2BlockDecoder::Result::WriteFailed) {
                pending =
                    writeFailure(currentPath(), failure->written, failure->wanted, failure->error);
            } else {
                pending =
                    damaged(textOf(failure->text.data(), failure->text.size()), failure->code);
            }
        } else {
            kept = keep && recordOnDisk_;
        }
        blocks_.reset();
    }
    if (kept) {
        // The temporary file and its record stay for the next attempt.
        target_ = ReceivedFile{};
        record_.reset();
        recordOnDisk_ = false;
    }
    headerBytes_.clear();
    bytesReceived_ -= entryBytes_;
    entryBytes_ = 0;
    chunk_.clear();
    discardOutput();
    closeDecoder();
    if (pending) {
        hooks_.notices(*pending);
    }
}

bool FileReceiver::resumableFromStop() const {
    // The stopped entry's bytes, the entry being cut and what follows are one stretch of the
    // answer only when nothing after the stopped entry was handed to the workers.
    return entries_->stoppedBySize() && entries_->stoppedAt() + 1 == current_;
}

void FileReceiver::settle() {
    if (!parallel_) {
        return;
    }
    entries_->drain();
    hashMismatches_ += entries_->takeMismatches();
    const std::size_t stopped = entries_->stoppedAt();
    if (stopped == ParallelEntries::none) {
        // An answer that ended inside an entry: either it was cut short, or the entry's listed
        // size is larger than its stream, which a stream ending inside the bytes shows.
        if (!chunk_.empty() && !isStreamStart(chunk_)) {
            workerFailed_ = !toSequential(nullptr, 0) && !notBzip2_ && !unexpectedData_;
        }
        return;
    }
    if (resumableFromStop()) {
        workerFailed_ = !toSequential(nullptr, 0) && !notBzip2_ && !unexpectedData_;
        return;
    }
    // The entries from the stopped one on are not in place: the bytes counted for them go.
    for (std::size_t k = stopped; k < current_; ++k) {
        bytesReceived_ -= (*plan_)[k].size;
    }
    bytesReceived_ -= entryBytes_;
    entryBytes_ = 0;
    chunk_.clear();
    discardOutput();
    current_ = stopped;
    sizesWrong_ = entries_->stoppedBySize();
    workerFailed_ = !sizesWrong_;
}

bool FileReceiver::openTarget() {
    const File& entry = (*plan_)[current_];
    const bool firstOfStep = !anyOpened_;
    std::string rel = entry.diskPath().toUtf8().toStdString();
    if (!newName_.isEmpty() && entry.path == newName_) {
        rel += ".new";
    }
    auto [folder, name] = GameDirectory::splitPath(rel);
    target_ = ReceivedFile{};
    target_.folderFd = folder_.openFolder(folder, false);
    if (target_.folderFd) {
        target_.tempName = GameDirectory::tempName(name);
        ::unlinkat(target_.folderFd.get(), target_.tempName.c_str(), 0);
        target_.output.reset(::openat(target_.folderFd.get(), target_.tempName.c_str(),
                                      O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    }
    if (!target_.output) {
        const int error = errno;
        target_.folderFd.reset();
        Failure failure{firstOfStep ? FailureKind::FileInUse : FailureKind::FileNotWritten};
        failure.path = entry.path;
        failure.systemError = error;
        hooks_.notices(failure);
        return false;
    }
    target_.finalName = name;
    target_.bound = OutputBound(entry, target_.output.get());
    entryBytes_ = 0;
    anyOpened_ = true;
    if (hooks_.entryStarted) {
        hooks_.entryStarted(entry, firstOfStep);
    }
    return true;
}

bool FileReceiver::openCurrent() {
    if (!openTarget()) {
        return false;
    }
    startDecoder();
    return true;
}

void FileReceiver::startDecoder() {
    if (!md5_.init()) {
        throw std::bad_alloc();
    }
    stream_ = bz_stream{};
    if (BZ2_bzDecompressInit(&stream_, 0, 0) != BZ_OK) {
        throw std::bad_alloc();
    }
    decoderActive_ = true;
}

QString FileReceiver::currentPath() const {
    return plan_ && current_ < plan_->size() ? (*plan_)[current_].path : QString();
}

bool FileReceiver::consume(const char* data, std::size_t length) {
    if (length == 0) {
        return true;
    }
    if (const int refused = target_.bound.allows(target_.written, length)) {
        if (refused == OutputBound::pastLength) {
            stopOverLength();
        } else {
            discardOutput();
            hooks_.notices(writeFailure(currentPath(), 0, length, refused));
        }
        return false;
    }
    for (std::size_t i = 0; target_.headLength < sizeof target_.head && i < length; ++i) {
        target_.head[target_.headLength++] = static_cast<unsigned char>(data[i]);
    }
    md5_.update(data, length);
    std::size_t written = 0;
    while (written < length) {
        const ssize_t n = ::write(target_.output.get(), data + written, length - written);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            const int error = n < 0 ? errno : ENOSPC;
            // The temporary file goes before the player is told (the notice waits for them).
            discardOutput();
            hooks_.notices(writeFailure(currentPath(), written, length, error));
            return false;
        }
        written += static_cast<std::size_t>(n);
    }
    target_.written += length;
    return true;
}

void FileReceiver::stopOverLength() {
    blocks_.reset();
    closeDecoder();
    overLength_ = true;
    commitEntry(false, Md5Digest{});  // the mismatch's notice; the temporary file goes first
}

bool FileReceiver::finishEntry() {
    Md5Digest digest{};
    const bool digested = md5_.final(digest);
    closeDecoder();
    return commitEntry(digested, digest);
}

bool FileReceiver::commitEntry(bool digested, const Md5Digest& digest) {
    dropRecord();  // the temporary file is replaced or removed now
    if (const std::optional<Failure> failure =
            commitReceivedFile((*plan_)[current_], digested, digest, target_)) {
        hooks_.notices(*failure);
        if (failure->kind != FailureKind::HashMismatch) {
            return false;
        }
        ++hashMismatches_;
    } else if (hooks_.placed && target_.placed && newName_.isEmpty()) {
        hooks_.placed->note((*plan_)[current_].path, *target_.placed);
    }
    ++current_;
    entryBytes_ = 0;
    return true;
}

std::size_t FileReceiver::receive(const char* data, std::size_t n) {
    if (parallel_ && !notBzip2_) {
        return receiveParallel(data, n);
    }
    if (blockParallel_ && !notBzip2_ && current_ < end_) {
        return receiveBlocks(data, n);
    }
    if (notBzip2_) {
        // Keep collecting the server's text answer so that its message is whole.
        pendingText_.append(data, static_cast<qsizetype>(std::min<std::size_t>(n, errorTextLimit)));
        serverErrorText_ = QString::fromUtf8(pendingText_.left(errorTextLimit));
        return pendingText_.size() >= errorTextLimit ? 0 : n;
    }
    std::size_t offset = 0;
    const auto fail = [&] {
        discardOutput();
        closeDecoder();
        bytesReceived_ += static_cast<std::int64_t>(offset);
        return std::size_t{0};
    };
    bool outputFull = false;
    while (offset < n || outputFull) {
        if (current_ >= end_) {
            if (offset >= n) {
                break;
            }
            unexpectedData_ = true;
            serverErrorText_ = textOf(data + offset, n - offset);
            return fail();
        }
        if (!target_.output && !openCurrent()) {
            return fail();
        }
        const std::size_t before = offset;
        stream_.next_in = const_cast<char*>(data + offset);
        stream_.avail_in = static_cast<unsigned int>(n - offset);
        stream_.next_out = buffer_.data();
        stream_.avail_out = static_cast<unsigned int>(buffer_.size());
        const int rc = BZ2_bzDecompress(&stream_);
        lastDecoderResult_ = rc;
        offset = n - stream_.avail_in;
        entryBytes_ += static_cast<std::int64_t>(offset - before);
        const std::size_t produced = buffer_.size() - stream_.avail_out;
        outputFull = stream_.avail_out == 0;
        if (rc == BZ_OK) {
            if (!consume(buffer_.data(), produced)) {
                return fail();
            }
        } else if (rc == BZ_STREAM_END) {
            outputFull = false;
            if (!consume(buffer_.data(), produced) || !finishEntry()) {
                return fail();
            }
        } else if (rc == BZ_DATA_ERROR_MAGIC) {
            // Not bzip2 where a stream should begin: most likely the server's "Missing" answer.
            // The text is kept from where the stream should have begun.
            offset = before;
            entryBytes_ = 0;
            notBzip2_ = true;
            pendingText_ = QByteArray(data + before, static_cast<qsizetype>(std::min<std::size_t>(
                                                         n - before, errorTextLimit)));
            serverErrorText_ = QString::fromUtf8(pendingText_);
            fail();
            return pendingText_.size() >= errorTextLimit ? 0 : n;
        } else {
            hooks_.notices(damaged(textOf(data, n), rc));
            return fail();
        }
    }
    bytesReceived_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t FileReceiver::receiveParallel(const char* data, std::size_t n) {
    std::size_t offset = 0;
    while (offset < n) {
        if (current_ >= end_) {
            entries_->drain();  // was the last entry whole?
        }
        if (entries_->stoppedAt() != ParallelEntries::none) {
            bytesReceived_ += static_cast<std::int64_t>(offset);
            if (resumableFromStop()) {
                return toSequential(data + offset, n - offset) ? n : 0;
            }
            return 0;  // settle() tells which entry stopped and why
        }
        if (current_ >= end_) {
            unexpectedData_ = true;
            serverErrorText_ = textOf(data + offset, n - offset);
            bytesReceived_ += static_cast<std::int64_t>(offset);
            return 0;
        }
        if (!target_.output && !openTarget()) {
            bytesReceived_ += static_cast<std::int64_t>(offset);
            return 0;
        }
        const File& entry = (*plan_)[current_];
        // The start of each entry must be the start of a stream; anything else (the server's
        // "Missing" answer) is left to the sequential receiver, which reads it as text.
        for (std::size_t i = offset; chunk_.size() + (i - offset) < 4 && i < n; ++i) {
            if (!canBeginStream(chunk_.size() + (i - offset), data[i])) {
                bytesReceived_ += static_cast<std::int64_t>(offset);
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
        entryBytes_ += static_cast<std::int64_t>(take);
        if (take == wanted) {
            ParallelEntries::Entry cut;
            cut.index = current_;
            cut.file = &entry;
            cut.data = std::move(chunk_);
            cut.target = std::move(target_);
            chunk_ = {};
            target_ = ReceivedFile{};
            entryBytes_ = 0;
            ++current_;
            entries_->submit(std::move(cut));
        }
    }
    bytesReceived_ += static_cast<std::int64_t>(n);
    return n;
}

std::size_t FileReceiver::receiveBlocks(const char* data, std::size_t n) {
    if (n == 0) {
        return 0;
    }
    if (!answerTaken_ && !takeAnswer()) {
        return 0;
    }
    if (!target_.output && !openTarget()) {
        return 0;
    }
    if (!blocks_) {
        // The header is checked before anything runs in parallel: an answer that is not bzip2
        // (the server's text, an error page) goes to the sequential receiver as it always did.
        const std::size_t earlier = headerBytes_.size();
        for (std::size_t i = 0; headerBytes_.size() < 4 && i < n; ++i) {
            if (!canBeginStream(headerBytes_.size(), data[i])) {
                headerBytes_.resize(earlier);
                return blocksToSequential(earlier, data, n);
            }
            headerBytes_.push_back(data[i]);
        }
        if (headerBytes_.size() < 4) {
            bytesReceived_ += static_cast<std::int64_t>(n);
            entryBytes_ += static_cast<std::int64_t>(n);
            return n;
        }
        startBlocks(std::nullopt);
        const ResponseHeaders* headers = resume_.headers;
        if (headers && !resume_.url.empty() &&
            (!headers->etag.empty() || !headers->lastModified.empty())) {
            record_ = ResumeRecord{};
            record_->target = target_.finalName;
            record_->temp = target_.tempName;
            record_->url = resume_.url;
            record_->etag = headers->etag;
            record_->modified = headers->lastModified;
            record_->hash = (*plan_)[current_].hash;
            record_->length = (*plan_)[current_].length;
            lastSave_ = std::chrono::steady_clock::now();
        }
        if (earlier > 0) {
            // The header's first bytes came in calls of their own; they decode to nothing.
            blocks_->feed(headerBytes_.data(), earlier);
        }
    }
    const Bzip2BlockDecoder::Outcome outcome = blocks_->feed(data, n);
    switch (outcome.result) {
        case Bzip2BlockDecoder::Result::Continue:
            lastDecoderResult_ = BZ_OK;
            bytesReceived_ += static_cast<std::int64_t>(n);
            entryBytes_ += static_cast<std::int64_t>(n);
            saveProgress(false);
            return n;
        case Bzip2BlockDecoder::Result::Ended:
            lastDecoderResult_ = BZ_STREAM_END;
            if (!finishBlockEntry()) {
                discardOutput();
                return 0;
            }
            if (outcome.consumed < n) {
                // Data after the end of the stream, as the sequential receiver finds it.
                unexpectedData_ = true;
                serverErrorText_ = textOf(data + outcome.consumed, n - outcome.consumed);
                bytesReceived_ += static_cast<std::int64_t>(outcome.consumed);
                return 0;
            }
            bytesReceived_ += static_cast<std::int64_t>(n);
            return n;
        case Bzip2BlockDecoder::Result::Damaged:
            lastDecoderResult_ = outcome.code;
            discardOutput();
            hooks_.notices(damaged(textOf(outcome.text.data(), outcome.text.size()), outcome.code));
            return 0;
        case Bzip2BlockDecoder::Result::WriteFailed:
            if (outcome.error == OutputBound::pastLength) {
                stopOverLength();
                return 0;
            }
            discardOutput();
            hooks_.notices(
                writeFailure(currentPath(), outcome.written, outcome.wanted, outcome.error));
            return 0;
    }
    return 0;
}

std::size_t FileReceiver::blocksToSequential(std::size_t earlier, const char* data, std::size_t n) {
    blockParallel_ = false;
    startDecoder();
    const std::string first = std::move(headerBytes_);
    headerBytes_.clear();
    bytesReceived_ -= static_cast<std::int64_t>(earlier);
    entryBytes_ -= static_cast<std::int64_t>(earlier);
    if (earlier > 0 && receive(first.data(), earlier) != earlier) {
        return 0;
    }
    return receive(data, n);
}

bool FileReceiver::finishBlockEntry() {
    Md5Digest digest{};
    const bool digested = blocks_->digest(digest);
    std::copy(blocks_->head(), blocks_->head() + blocks_->headLength(), target_.head);
    target_.headLength = blocks_->headLength();
    blocks_.reset();
    return commitEntry(digested, digest);
}

bool FileReceiver::toSequential(const char* data, std::size_t n) {
    // The entries cut so far are finished first, so that their messages come before any of
    // the sequential receiver's.
    entries_->drain();
    hashMismatches_ += entries_->takeMismatches();
    std::vector<char> rest;
    if (entries_->stoppedAt() != ParallelEntries::none) {
        if (!resumableFromStop()) {
            return false;
        }
        // The stopped entry was not one stream of its listed size: decoded again from its
        // first byte, stream by stream.
        rest = entries_->takeStoppedData();
        current_ = entries_->stoppedAt();
        bytesReceived_ -= static_cast<std::int64_t>(rest.size());
    }
    rest.insert(rest.end(), chunk_.begin(), chunk_.end());
    chunk_.clear();
    if (data) {
        rest.insert(rest.end(), data, data + n);
    }
    bytesReceived_ -= entryBytes_;
    entryBytes_ = 0;
    discardOutput();
    parallel_ = false;
    return rest.empty() || receive(rest.data(), rest.size()) == rest.size();
}

}  // namespace quarnel
