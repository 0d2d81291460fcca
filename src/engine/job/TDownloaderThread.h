#pragma once

#include <atomic>
#include <memory>
#include <thread>

#include <optional>
#include "engine/failure/Failure.h"
#include "engine/job/DownloadSettings.h"
#include "engine/job/EngineContext.h"
#include "engine/job/JobOutcome.h"
#include "engine/job/JobSummary.h"

namespace quarnel {

class LanguageTexts;
class Taskbar;
class TransferLibrary;
class UpdateJob;

// One update job on its own thread: fetch and read files.xml, replace the launcher when it is
// outdated, check the game folder, fetch what is missing or outdated, record the newest timestamp.
// Create, start and wait on the window thread. Only one job runs at a time.
class TDownloaderThread {
  public:
    // `storedStamp` is the process-wide stored stamp (read and, after a successful update,
    // written by the job); `taskbarSlot` is the window's taskbar slot, whose pointer may be null.
    // An address that does not end with "/" is refused: failure() holds the BadAddress failure,
    // and nothing is shown until start().
    TDownloaderThread(DownloadSettings settings, double* storedStamp, Taskbar* const* taskbarSlot,
                      EngineContext context);
    // Waits for the job (processing hand-offs) when it still runs.
    ~TDownloaderThread();
    TDownloaderThread(const TDownloaderThread&) = delete;
    TDownloaderThread& operator=(const TDownloaderThread&) = delete;

    // Starts the job thread. For a refused address: shows its failure (once) and asks the process
    // to exit with code 1, then returns false.
    bool start();
    // Window thread: waits until the job has ended, running its hand-offs meanwhile.
    void wait();
    bool finished() const { return finished_.load(); }

    // Valid after wait().
    JobOutcome outcome() const;
    // Entries whose received content failed its digest and were left as they were (after the
    // list was asked for again, those the list changed meanwhile are not counted); valid after
    // wait().
    int hashMismatches() const;
    // What made the job fail (kept for front ends that show more than its boxes), or the refused
    // address; nothing after success. Valid after wait().
    std::optional<Failure> failure() const;
    // describeFailure of failure(), naming the address or file; empty after success.
    QString failureDetail() const;
    // What the job did, in figures; valid after wait().
    JobSummary summary() const;

  private:
    EngineContext context_;
    std::unique_ptr<TransferLibrary> library_;
    std::unique_ptr<UpdateJob> job_;
    std::thread thread_;
    std::atomic<bool> finished_{false};
    const LanguageTexts* texts_ = nullptr;
    std::optional<Failure> refused_;
};

}  // namespace quarnel
