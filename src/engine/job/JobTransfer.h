#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>

#include <QString>

#include "engine/job/BatchRoute.h"
#include "engine/job/ContentNamedRoute.h"
#include "engine/job/MirrorList.h"
#include "engine/job/PackRuns.h"
#include "engine/job/SmallFileAhead.h"
#include "engine/transfer/FileReceiver.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

class GameDirectory;
class JobPorts;

// The transfer state one update job shares between its steps: the libcurl handle of the request
// under way (the list, its signature, the launcher download and the fetch's requests use it in
// turn; a request the fetch sends ahead has a handle of its own until its turn), its error
// buffer, the pipe every request runs through, the address of the request under way, the
// receiver that writes fetched entries, and the figures of the progress display. Used on the job
// thread only.
struct JobTransfer {
    // `ports` shows the progress; `folder` must outlive the transfer.
    JobTransfer(JobPorts& ports, const GameDirectory& folder, FileReceiver::Hooks hooks);

    // The text of a failed transfer: the pipe's word on a silence it ended, else libcurl's error
    // buffer, or the text of its code.
    QString curlText(CURLcode rc) const;

    // The rate display starts over now: the next reading counts the bytes received from here
    // (a step's own beginning: the patches, the whole files after them).
    void startRate();
    // After every block of a file transfer: file and total bars, transfer text, rate about once a
    // second; applied at most every `applyInterval` and at the last byte to fetch (what is
    // pending goes with the next hand-off of the job). The file bar shows `filePosition` when given
    // (a patch), else the bytes the receiver consumed for its entry.
    void fileProgress(std::int64_t filePosition = -1);

    JobPorts& ports;
    FileReceiver receiver;
    CurlHandle handle;
    // The fetch step's requests run through it, the next one sent ahead (see RequestPipe).
    RequestPipe pipe;
    std::array<char, CURL_ERROR_SIZE> curlError{};
    std::string requestAddress;
    // Whether the fetch still asks download.php for batches (for the whole job).
    BatchRoute batchRoute;
    // Whether the fetch still asks pack files for ranges (for the whole job), and of which not.
    PackRoute packRoute;
    // Whether the files fetched whole come by their content-named copies (for the whole job).
    ContentNamedRoute contentCopies;
    // The base address the job's requests go to, and the mirrors after it.
    MirrorList mirrors;
    std::int64_t bytesToFetch = 0;
    std::int64_t bytesAtLastRate = 0;
    std::chrono::steady_clock::time_point rateStart;
    static constexpr std::chrono::milliseconds applyInterval{15};
    std::chrono::steady_clock::time_point lastApply;
    // Entries put in place by a patch, and the bytes of their whole downloads that were spared.
    std::size_t patchedFiles = 0;
    std::int64_t patchSavedBytes = 0;
    // While `stopOnMismatch` is set, a digest mismatch (told from any thread) sets
    // `mismatchStop`: the fetch then sends no new request (the answers under way end as they
    // would), so that the job can ask whether the list changed before the rest of the plan is
    // fetched.
    std::atomic<bool> stopOnMismatch{false};
    std::atomic<bool> mismatchStop{false};
    // The disk paths of the entries whose GET was answered through a cache (answerPassedCache).
    std::unordered_set<std::string> passedCache;
    // While set, every entry is fetched by a GET of its own that asks the caches on the way for
    // a fresh copy (`Cache-Control: no-cache`): those of `passedCache` that failed their digest
    // are asked once more that way (UpdateJob::askPastCaches).
    bool pastCaches = false;
    // The patch list sent with the update list, until the fetch step reads it (after `pipe`:
    // withdrawn before the pipe ends).
    std::unique_ptr<SmallFileAhead> smallAhead;
};

// libcurl write callback of an entry transfer; `transfer` is the JobTransfer. Feeds the receiver
// and shows the progress of each whole block.
std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* transfer);

}  // namespace quarnel
