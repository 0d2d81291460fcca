#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>

#include "engine/bzip2/Bzip2BlockDecoder.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/transfer/ReceiveState.h"
#include "engine/transfer/Receiver.h"
#include "engine/transfer/ResponseHeaders.h"

namespace quarnel {

class SequentialReceiver;

// Receives the answer for one large entry (a file fetched by a request of its own) block by
// block: its one bzip2 stream is cut into blocks as it arrives and decoded on the worker pool
// (Bzip2BlockDecoder). An answer that does not begin with a bzip2 header goes to the sequential
// receiver, and what the player sees (messages, their order, progress, what is replaced) is what
// the sequential receiver shows.
//
// Such an entry can be resumed (see setResume): while its blocks are written, a resume record
// (ResumeRecord) beside its temporary file says where the last whole block ended, and a transfer
// that breaks off keeps both (abandon with `keep`). The next request for the entry asks for the
// rest; its answer is checked when its first bytes arrive: a 206 from the asked byte goes on
// from the kept output, a 200 starts over with the answer as the whole file.
class BlockReceiver final : public Receiver {
  public:
    // Where the entry's request comes from, and what is kept of an earlier one.
    struct ResumeSource {
        std::string url;
        const ResponseHeaders* headers = nullptr;  // the answer's, filled before its body
        // The record of the kept part the request asked the rest of (a Range request); none
        // for a request of the whole file.
        std::optional<ResumeRecord> kept;
    };

    BlockReceiver(ReceiveState& state, SequentialReceiver& sequential);
    ~BlockReceiver() override;
    BlockReceiver(const BlockReceiver&) = delete;
    BlockReceiver& operator=(const BlockReceiver&) = delete;

    // A new request for the state's one entry.
    void begin();
    void setResume(ResumeSource source);

    std::size_t receive(const char* data, std::size_t n) override;
    void abandon() override;
    // Drops the entry in progress; with `keep`, a temporary file with a resume record stays
    // (the record brought up to date) unless the decoder failed on the data. A failure the
    // decoder found and no call reported yet is returned, to be shown once the file is gone.
    std::optional<Failure> abandonKeeping(bool keep);

  private:
    // The answer did not begin with a bzip2 header: the sequential receiver takes it over.
    std::size_t toSequential(std::size_t earlier, const char* data, std::size_t n);
    bool finishEntry();
    // The answer's first bytes for a resumable entry: opens the kept part when the answer is
    // its rest, or drops it; false when the transfer is to stop (startOver).
    bool takeAnswer();
    bool openKept();
    // Starts the block decoder on the sink, from the stream's start or from `at`.
    void start(std::optional<Bzip2BlockDecoder::Checkpoint> at);
    // Brings the record on disk up to the decoder's last checkpoint (at most every so often
    // unless `now`).
    void saveProgress(bool now);
    void dropRecord();
    void discard();

    ReceiveState& state_;
    SequentialReceiver& sequential_;
    std::string headerBytes_;  // the stream's first bytes, until its header is known
    std::unique_ptr<Bzip2BlockDecoder> decoder_;
    ResumeSource resume_;
    bool answerTaken_ = true;
    std::optional<ResumeRecord> record_;  // the entry's record, kept up to date
    bool recordOnDisk_ = false;
    std::chrono::steady_clock::time_point lastSave_{};
};

}  // namespace quarnel
