#pragma once

#include <QObject>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "engine/failure/Notices.h"
#include "engine/manifest/File.h"

namespace quarnel {

class Display;
class FolderListing;
class GameDirectory;
class Handoff;
class InstallRecord;

// What the workers of one check step share.
struct CheckShared {
    int checkMode = 0;       // 0: hash every existing file; 1: trust timestamps not newer than
    double storedStamp = 0;  // the stored stamp
    PlanList* plan = nullptr;
    // Per entry: 1 once found current, 2 when that was by its digest (or by the install record's).
    std::vector<char>* current = nullptr;
    // In check mode 1, an ordinary file newer than the stamp is current without being read when
    // this record holds the entry's digest for it with the size and time it has now; one not
    // newer is not current when the record holds another digest for it.
    const InstallRecord* record = nullptr;
    std::size_t nextIndex = 0;  // the next entry to hand out, under `lock`
    std::mutex lock;
    const GameDirectory* folder = nullptr;
    // The plan's folders as read just before the check, or null: existence is then asked on disk.
    const FolderListing* listing = nullptr;
    Handoff* handoff = nullptr;
    Display* display = nullptr;
    Notices notices;  // a file that cannot be read: shown while the workers wait
    const std::atomic<bool>* stop = nullptr;  // when set, no further entry is handed out
};

// One worker of the check step, run as a task of the engine's pool: takes entries from the shared
// index (a run of them where no file is read) and decides for each whether the file on disk is
// current, until the list is done. Its position (the index it took last) is shown on the total
// bar by posted updates that read the position when they run.
class TCheckerThread {
  public:
    // `context` is an object living in the window thread, the worker's posting context; posted
    // updates still pending when it is destroyed are dropped. The worker must outlive them.
    TCheckerThread(CheckShared& shared, QObject* context);
    TCheckerThread(const TCheckerThread&) = delete;
    TCheckerThread& operator=(const TCheckerThread&) = delete;

    // The task: checks entries until every entry of the list has been taken.
    void run();

  private:
    struct FolderCache;
    void check(const File& entry, std::size_t index, std::string& rel, FolderCache& cache);
    // What is at `rel`: nothing, a regular file, or something else (a folder, a FIFO, a device;
    // only a digest, which refuses it with a notice, or a fetch deals with that).
    enum class Found { Nothing, File, Other };
    Found find(const std::string& rel, FolderCache& cache) const;
    // Whether the ordinary file at `rel`, not newer than the stamp, is current without being read:
    // it has the list's length (where the list gives one) and the install record (when read)
    // holds no other digest for it.
    bool trustedUnread(const File& entry, const std::string& rel, FolderCache& cache) const;
    // The digest the install record holds for the file at `rel` while its size and time are
    // those recorded.
    std::optional<Md5Digest> recordedDigest(const std::string& rel) const;
    void applyCheckProgress() const;

    CheckShared& shared_;
    QObject* context_;
    std::atomic<std::uint64_t> position_{0};
    // A posted update has not run yet: it will show the latest position when it runs, so no
    // second one is posted (a check of many unread files would flood the window thread).
    std::atomic<bool> postPending_{false};
    // When this worker last posted; the next post waits a display frame (the bar could not
    // show more), except the one for the end of the list.
    std::chrono::steady_clock::time_point lastPost_{};
};

}  // namespace quarnel
