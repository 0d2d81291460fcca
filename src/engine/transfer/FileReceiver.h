#pragma once

#include <bzlib.h>
#include <QString>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "common/Md5.h"
#include "common/UniqueFd.h"
#include "engine/bzip2/Bzip2BlockDecoder.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/failure/Notices.h"
#include "engine/manifest/File.h"
#include "engine/transfer/ParallelEntries.h"
#include "engine/transfer/ResponseHeaders.h"

namespace quarnel {

class GameDirectory;

// The receiving end of file transfers: decompresses the bzip2 streams of the entries [first, end)
// of a plan list while they arrive, digests and writes each one, and moves on to the next entry
// each time a stream ends. A response may hold one stream or several back to back.
//
// Every entry is written to a temporary file in its target's folder (GameDirectory::tempName) that
// replaces the target by rename only when its digest matched; a mismatch shows "Hashes mismatch!",
// leaves the old file and goes on with the next entry.
//
// A range of several entries (a batch answer) can be received in parallel: the bytes are cut
// into entries by their compressed `size` as they arrive, and each entry is decoded, digested
// and written on a worker pool (ParallelEntries) while files are replaced in entry order. When
// the answer does not begin an entry with bzip2 (a text answer), or an entry's bytes turn out
// not to be one whole stream (its size is wrong), the rest of the request from that entry on
// is received sequentially. Only when that is no longer possible (later entries were already
// cut) does settle() report sizesWrong, and the caller asks again for the rest.
//
// A range of one large entry (a file fetched by a request of its own) can be received in
// parallel too: its one bzip2 stream is cut into blocks as it arrives and decoded on a worker
// pool (Bzip2BlockDecoder). An answer that does not begin with a bzip2 header is received
// sequentially, and what the player sees (messages, their order, progress, what is replaced)
// is what the sequential receiver shows.
//
// Such a large entry can be resumed (see setResume): while its blocks are written, a resume
// record (ResumeRecord) beside its temporary file says where the last whole block ended, and a
// transfer that breaks off keeps both (abandon with `keep`). The next request for the entry asks
// for the rest; its answer is checked when its first bytes arrive: a 206 from the asked byte goes
// on from the kept output, a 200 starts over with the answer as the whole file.
class FileReceiver {
  public:
    // Where a large entry's request comes from, and what is kept of an earlier one.
    struct ResumeSource {
        std::string url;
        const ResponseHeaders* headers = nullptr;  // the answer's, filled before its body
        // The record of the kept part the request asked the rest of (a Range request); none
        // for a request of the whole file.
        std::optional<ResumeRecord> kept;
    };
    struct Hooks {
        // What goes wrong while entries arrive (the first file of a step that cannot be opened
        // is FileInUse), reported at once, in entry order.
        Notices notices;
        // An entry's first data arrived and its file was opened (status line, file bar).
        std::function<void(const File& entry, bool firstOfStep)> entryStarted;
        // Where batch entries and the blocks of a large file are decoded; without a pool every
        // answer is received sequentially.
        WorkerPool* pool = nullptr;
        // Where the entries put in place are noted with their status (the launcher's own new
        // copy is not); none when nobody asks.
        PlacedFiles* placed = nullptr;
    };

    FileReceiver(const GameDirectory& folder, Hooks hooks);
    ~FileReceiver();
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Receives the entries [first, end) of `plan`. When `newName` is not empty, an entry whose path
    // equals it is written as that path followed by ".new" (the new copy of the launcher).
    // With `parallel`, a range of entries that all have a size is cut and received in parallel,
    // and a range of one entry over the single-request threshold is decoded block-parallel.
    void begin(PlanList* plan, std::size_t first, std::size_t end, const QString& newName = {},
               bool parallel = false);

    // The end of a request: waits until every entry cut from it is written and replaced, and
    // moves current() back to the first entry that is not (see sizesWrong, workerFailed).
    void settle();
    // The entry at current() was not one whole bzip2 stream of its listed size: nothing from it
    // on was written. Receiving it sequentially decides what it really is.
    bool sizesWrong() const { return sizesWrong_; }
    // Writing or replacing the entry at current() failed (its message has been shown).
    bool workerFailed() const { return workerFailed_; }

    // The write callback's work: returns `n` to go on, 0 to abort the transfer.
    std::size_t receive(const char* data, std::size_t n);

    // Drops the entry being received: its temporary file is removed and its bytes no longer count.
    // With `keep`, a large entry that has a resume record keeps its temporary file and the
    // record (brought up to date) instead, unless the transfer failed on its data.
    void abandon(bool keep = false);

    // After begin() for a large entry: records its progress for a later resume (when the answer
    // brings a validator) and goes on from `source.kept` when the answer is the rest asked for.
    void setResume(ResumeSource source);
    // Whether begin() with `parallel` would decode `entry` alone block by block (resumable).
    bool decodesInBlocks(const File& entry, bool parallel) const {
        return parallel && hooks_.pool && entry.size > singleFetchThreshold;
    }
    // The range begun is one large entry decoded block by block: it can be resumed.
    bool resumable() const { return blockParallel_; }
    // The answer to a Range request was neither the asked rest nor the whole file (a 206 from
    // another byte): nothing was written, the kept part is gone, the request is to be made anew.
    bool startOver() const { return startOver_; }
    // Compressed bytes counted as received at once since the last call (a kept part).
    std::int64_t takeKept() {
        const std::int64_t kept = keptUntaken_;
        keptUntaken_ = 0;
        return kept;
    }

    std::size_t current() const { return current_; }
    std::size_t end() const { return end_; }
    // Every entry of the range has been received.
    bool complete() const { return current_ == end_; }
    // The data where a stream should begin was not bzip2 (a text answer of the server).
    bool notBzip2() const { return notBzip2_; }
    // Data arrived after the last entry of the range.
    bool unexpectedData() const { return unexpectedData_; }
    // The request was stopped because an entry's output passed its listed length: that entry
    // ended as a digest mismatch (shown, its temporary file removed) and current() is the next.
    // The rest of the request is not this receiver's to read; what follows is asked anew.
    bool overLength() const { return overLength_; }
    int lastDecoderResult() const { return lastDecoderResult_; }
    // The text received where bzip2 data was expected.
    const QString& serverErrorText() const { return serverErrorText_; }
    void setServerErrorText(const QString& text) { serverErrorText_ = text; }

    std::int64_t bytesReceived() const { return bytesReceived_; }
    // Bytes of the step received by another way (patches) count as received too.
    void countReceived(std::int64_t n) { bytesReceived_ += n; }
    // A fetch step (or the launcher download) begins: nothing received, no file opened yet.
    void startStep() {
        bytesReceived_ = 0;
        anyOpened_ = false;
    }
    // Compressed bytes consumed for the entry being received.
    std::int64_t consumedForEntry() const { return entryBytes_; }
    int hashMismatches() const { return hashMismatches_; }

  private:
    bool openTarget();
    bool openCurrent();
    std::size_t receiveParallel(const char* data, std::size_t n);
    // Hands the rest of the request (from the stopped or current entry on) to the sequential
    // receiver; true when it took all of it.
    bool toSequential(const char* data, std::size_t n);
    bool resumableFromStop() const;
    std::size_t receiveBlocks(const char* data, std::size_t n);
    // The answer did not begin with a bzip2 header: the sequential receiver takes it over.
    std::size_t blocksToSequential(std::size_t earlier, const char* data, std::size_t n);
    bool finishBlockEntry();
    // The answer's first bytes for a resumable entry: opens the kept part when the answer is
    // its rest, or drops it; false when the transfer is to stop (startOver).
    bool takeAnswer();
    bool openKept();
    // Starts the block decoder on the temporary file, from the stream's start or from `at`.
    void startBlocks(std::optional<Bzip2BlockDecoder::Checkpoint> at);
    // Brings the record on disk up to the decoder's last checkpoint (at most every so often
    // unless `now`).
    void saveProgress(bool now);
    void dropRecord();
    void startDecoder();
    bool consume(const char* data, std::size_t length);
    // The path of the entry being received; empty past the plan's end.
    QString currentPath() const;
    bool finishEntry();
    // The current entry's output passed its listed length (see overLength).
    void stopOverLength();
    // Replaces the current entry's target when its digest matched and moves on to the next;
    // false when that failed (its message has been shown).
    bool commitEntry(bool digested, const Md5Digest& digest);
    void closeDecoder();
    void discardOutput();

    const GameDirectory& folder_;
    Hooks hooks_;
    PlanList* plan_ = nullptr;
    std::size_t current_ = 0;
    std::size_t end_ = 0;
    QString newName_;

    bz_stream stream_{};
    bool decoderActive_ = false;
    Md5 md5_;
    std::vector<char> buffer_;

    ReceivedFile target_;  // the entry's temporary file

    bool parallel_ = false;
    std::vector<char> chunk_;  // the compressed bytes of the entry being cut
    std::unique_ptr<ParallelEntries> entries_;
    bool sizesWrong_ = false;
    bool workerFailed_ = false;

    bool blockParallel_ = false;
    std::string headerBytes_;  // the stream's first bytes, until its header is known
    std::unique_ptr<Bzip2BlockDecoder> blocks_;

    ResumeSource resume_;
    bool answerTaken_ = true;
    bool startOver_ = false;
    std::optional<ResumeRecord> record_;  // the entry's record, kept up to date
    bool recordOnDisk_ = false;
    std::chrono::steady_clock::time_point lastSave_{};
    std::int64_t keptUntaken_ = 0;

    int lastDecoderResult_ = BZ_OK;
    bool notBzip2_ = false;
    bool unexpectedData_ = false;
    bool overLength_ = false;
    QString serverErrorText_;
    QByteArray pendingText_;
    std::int64_t bytesReceived_ = 0;
    std::int64_t entryBytes_ = 0;
    bool anyOpened_ = false;
    int hashMismatches_ = 0;
};

}  // namespace quarnel
