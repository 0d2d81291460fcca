#pragma once

#include <QString>
#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "common/MessageBoxes.h"
#include "engine/disk/FolderListing.h"
#include "engine/disk/GameDirectory.h"
#include "engine/failure/Failure.h"
#include "engine/failure/Notices.h"
#include "engine/failure/Outcome.h"
#include "engine/job/DownloadSettings.h"
#include "engine/job/EngineContext.h"
#include "engine/job/JobOutcome.h"
#include "engine/manifest/File.h"
#include "engine/ports/DisplayUpdate.h"
#include "common/MessageBoxes.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/FileReceiver.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

class Taskbar;

// The state of one update job, shared by its steps (manifest, self-replacement, check, fetch).
// Everything here runs on the job thread unless a method says otherwise.
class UpdateJob {
  public:
    UpdateJob(DownloadSettings settings, double* storedStamp, Taskbar* const* taskbarSlot,
              const EngineContext& context);

    // The driver: runs the whole job once.
    void execute();

    // One synchronous hand-off of the pending display changes.
    void apply();
    // One synchronous hand-off that enables or disables the two buttons.
    void applyButtons(bool enabled);
    // Runs `fn` on the window thread with the display and taskbar.
    void withDisplay(const std::function<void(Display&, Taskbar*)>& fn);
    // Shows a notice (or a failure) in its boxes on the window thread; returns once they are
    // closed. The one way the job and its steps reach the message boxes.
    void report(const Failure& failure);
    Notices notices();
    // The step failed: the failure is kept for the front end and shown; with `failedStatus`
    // the status line then says "Could not update files".
    void fail(const Failure& failure, bool failedStatus = true);
    // Language text `id` of the current language.
    QString text(int id) const;

    // After every block of a file transfer: file and total bars, transfer text, rate about once a
    // second; applied.
    void fileProgress();
    // The rate display starts over now.
    void startRate();

    const DownloadSettings settings;
    const EngineContext& context;
    double* const storedStamp;
    Taskbar* const* const taskbarSlot;

    DisplayUpdate update;
    GameDirectory folder;
    // The plan's folders as the leftover scan found them, for the check's existence tests.
    FolderListing folderListing;
    FileReceiver receiver;
    CurlHandle handle;  // shared by the manifest, the launcher download and the batches
    std::array<char, CURL_ERROR_SIZE> curlError{};
    std::string requestAddress;
    std::string manifest;
    bool manifestTooLarge = false;
    // The list's length when its progress was last shown, and when that was: pieces arrive
    // 16 KiB at a time, and the window is asked to show at most one a frame.
    std::size_t manifestShownLength = 0;
    std::chrono::steady_clock::time_point manifestShownAt;
    std::int64_t bytesToFetch = 0;
    std::int64_t bytesAtLastRate = 0;
    std::chrono::steady_clock::time_point rateStart;

    JobOutcome outcome = JobOutcome::NotRun;
    // What made the job fail, with the address or file: for front ends that can show more than a
    // message box.
    std::optional<Failure> failure;

  private:
    FileReceiver::Hooks receiverHooks();
    void run();
    void endOfJob();
    Outcome<void> fetchManifest();
};

// libcurl callbacks; `job` is the UpdateJob.
std::size_t onFileData(char* data, std::size_t size, std::size_t count, void* job);
std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* job);
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* job);
// Shows how much of the list has arrived (the status line's transfer text, both bars, the rate).
void showManifestProgress(UpdateJob& job);

}  // namespace quarnel
