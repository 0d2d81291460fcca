#pragma once

#include <curl/curl.h>
#include <QString>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <optional>

#include "engine/manifest/File.h"
#include "engine/transfer/BatchReceiver.h"
#include "engine/transfer/BlockReceiver.h"
#include "engine/transfer/ReceiveState.h"
#include "engine/transfer/RequestEnd.h"
#include "engine/transfer/SequentialReceiver.h"

namespace quarnel {

class GameDirectory;

// The receiving end of file transfers: receives the bzip2 or zstd streams of the entries [first,
// end) of a plan list while they arrive, and tells how the request ended (finish()). Each entry is
// written through its sink (EntrySink) to a temporary file beside its target that replaces the
// target only when its digest matched; a mismatch shows "Hashes mismatch!", leaves the old file and
// goes on with the next entry. A response may hold one stream or several back to back.
//
// For each request one receiver is chosen: a range of several entries that all have a size is
// cut into entries and received in parallel (BatchReceiver); a range of one large entry is
// decoded block by block (BlockReceiver) and can be resumed; anything else, and whatever those
// two cannot go on with (a text answer, sizes that do not match), is received stream by stream
// (SequentialReceiver).
//
// The entries of a batch answer may still be decoded when its request has ended (complete, and
// not the last of the plan): the next batch that goes on where they end takes them over, any
// other begin() waits for them first (BatchReceiver).
//
// Nothing thrown inside receive() reaches libcurl: it stops the transfer as a failure of the
// entry being received, shown as a notice, and finish() reports it.
class FileReceiver {
  public:
    using Hooks = ReceiveHooks;
    using ResumeSource = BlockReceiver::ResumeSource;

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

    // The write callback's work: returns `n` to go on, 0 to abort the transfer. Never throws.
    std::size_t receive(const char* data, std::size_t n) noexcept;

    // The request's transfer ended with `rc` (and `refused`, the status of an answer outside 2xx,
    // or 0; `curlText` libcurl's words for `rc`): waits until every entry cut from it is written
    // and replaced and says how it ended. Unless it is complete (or ended at an entry past its
    // length), the entry in progress is dropped as by abandon(): a transfer that broke off keeps
    // what a resumable entry wrote.
    RequestEnd finish(CURLcode rc, long refused, const QString& curlText);
    // Stops the transfer for an exception thrown while its data was handled (by the receiver
    // or the progress display): a failure of the entry being received, shown as a notice, that
    // finish() reports. Never throws.
    void stopFor(std::exception_ptr caught) noexcept;

    // The end of a request: waits until every entry cut from it is written and replaced, and
    // moves current() back to the first entry that is not (see sizesWrong, workerFailed).
    void settle();
    bool sizesWrong() const { return batch_.sizesWrong(); }
    bool workerFailed() const { return batch_.workerFailed(); }

    // Drops the entry being received: its temporary file is removed and its bytes no longer count.
    // With `keep`, a large entry that has a resume record keeps its temporary file and the
    // record (brought up to date) instead, unless the transfer failed on its data.
    void abandon(bool keep = false);

    // After begin() for a large entry: records its progress for a later resume (when the answer
    // brings a validator) and goes on from `source.kept` when the answer is the rest asked for.
    void setResume(ResumeSource source) { blocks_.setResume(std::move(source)); }
    // Whether begin() with `parallel` would decode `entry` alone block by block (resumable). A
    // .zst is decoded as it arrives on the transfer's thread (fast enough), and asked for whole
    // again when its transfer breaks off.
    bool decodesInBlocks(const File& entry, bool parallel) const {
        return parallel && state_.hooks.pool && entry.size > singleFetchThreshold &&
               !entry.fetchZstd;
    }
    // The range begun is one large entry decoded block by block: it can be resumed.
    bool resumable() const { return state_.active == &blocks_; }
    // Compressed bytes counted as received at once since the last call (a kept part).
    std::int64_t takeKept() { return std::exchange(state_.keptUntaken, 0); }

    std::size_t current() const { return state_.current; }
    std::size_t end() const { return state_.end; }
    // Every entry of the range has been received.
    bool complete() const { return state_.current == state_.end; }
    // The data where a stream should begin was not bzip2 (a text answer of the server).
    bool notBzip2() const { return state_.notBzip2; }
    // Data arrived after the last entry of the range.
    bool unexpectedData() const { return state_.unexpectedData; }
    // An entry's output passed its listed length: it ended as a digest mismatch (shown) and
    // current() is the next. The rest of the request is not this receiver's to read.
    bool overLength() const { return state_.overLength; }
    int lastDecoderResult() const { return state_.lastDecoderResult; }
    // The text received where bzip2 data was expected.
    const QString& serverErrorText() const { return state_.serverText; }

    std::int64_t bytesReceived() const { return state_.bytesReceived; }
    // Bytes of the step received by another way (patches) count as received too.
    void countReceived(std::int64_t n) { state_.bytesReceived += n; }
    // A fetch step (or the launcher download) begins: nothing received, no file opened yet.
    void startStep() {
        state_.bytesReceived = 0;
        state_.anyOpened = false;
    }
    // Compressed bytes consumed for the entry being received.
    std::int64_t consumedForEntry() const { return state_.entryBytes; }
    int hashMismatches() const { return state_.hashMismatches; }

  private:
    RequestEnd ending(CURLcode rc, long refused, const QString& curlText) const;

    ReceiveState state_;
    // What stopped the entries carried over from the answer before, when begin() found one.
    std::optional<BatchReceiver::CarriedStop> carriedStop_;
    SequentialReceiver sequential_;
    BatchReceiver batch_;
    BlockReceiver blocks_;
};

}  // namespace quarnel
