#pragma once

#include <bzlib.h>
#include <QString>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "File.h"
#include "Md5.h"
#include "ShowMessage.h"
#include "UniqueFd.h"

namespace quarnel {

class GameDirectory;

// The receiving end of file transfers: decompresses the bzip2 streams of the entries [first, end)
// of a plan list while they arrive, digests and writes each one, and moves on to the next entry
// each time a stream ends. A response may hold one stream or several back to back.
//
// Every entry is written to a temporary file in its target's folder (GameDirectory::tempName) that
// replaces the target by rename only when its digest matched; a mismatch shows "Hashes mismatch!",
// leaves the old file and goes on with the next entry.
class FileReceiver {
  public:
    struct Hooks {
        ShowMessage show;
        // An entry's first data arrived and its file was opened (status line, file bar).
        std::function<void(const File& entry, bool firstOfStep)> entryStarted;
        // The text shown when the first file of a step cannot be opened ("FILE IN USE!").
        std::function<QString()> fileInUseText;
    };

    FileReceiver(const GameDirectory& folder, Hooks hooks);
    ~FileReceiver();
    FileReceiver(const FileReceiver&) = delete;
    FileReceiver& operator=(const FileReceiver&) = delete;

    // Receives the entries [first, end) of `plan`. When `newName` is not empty, an entry whose path
    // equals it is written as that path followed by ".new" (the new copy of the launcher).
    void begin(PlanList* plan, std::size_t first, std::size_t end, const QString& newName = {});

    // The write callback's work: returns `n` to go on, 0 to abort the transfer.
    std::size_t receive(const char* data, std::size_t n);

    // Drops the entry being received: its temporary file is removed and its bytes no longer count.
    void abandon();

    std::size_t current() const { return current_; }
    std::size_t end() const { return end_; }
    // Every entry of the range has been received.
    bool complete() const { return current_ == end_; }
    // The data where a stream should begin was not bzip2 (a text answer of the server).
    bool notBzip2() const { return notBzip2_; }
    // Data arrived after the last entry of the range.
    bool unexpectedData() const { return unexpectedData_; }
    int lastDecoderResult() const { return lastDecoderResult_; }
    // The text received where bzip2 data was expected.
    const QString& serverErrorText() const { return serverErrorText_; }
    void setServerErrorText(const QString& text) { serverErrorText_ = text; }

    std::int64_t bytesReceived() const { return bytesReceived_; }
    // A fetch step (or the launcher download) begins: nothing received, no file opened yet.
    void startStep() {
        bytesReceived_ = 0;
        anyOpened_ = false;
    }
    // Compressed bytes consumed for the entry being received.
    std::int64_t consumedForEntry() const { return entryBytes_; }
    int hashMismatches() const { return hashMismatches_; }

  private:
    bool openCurrent();
    bool consume(const char* data, std::size_t length);
    bool finishEntry();
    void closeDecoder();
    void discardOutput();
    void reportWriteFailure(std::size_t written, std::size_t wanted, int error);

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

    UniqueFd folderFd_;  // the target's folder
    UniqueFd output_;    // the temporary file
    std::string tempName_;
    std::string finalName_;
    unsigned char head_[4]{};
    std::size_t headLength_ = 0;

    int lastDecoderResult_ = BZ_OK;
    bool notBzip2_ = false;
    bool unexpectedData_ = false;
    QString serverErrorText_;
    QByteArray pendingText_;
    std::int64_t bytesReceived_ = 0;
    std::int64_t entryBytes_ = 0;
    bool anyOpened_ = false;
    int hashMismatches_ = 0;
};

}  // namespace quarnel
