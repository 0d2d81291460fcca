#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "engine/pool/WorkerPool.h"

namespace quarnel {

class Handoff;
class MessageBoxes;
class ProcessControl;
struct File;
struct TransferLimits;

// The process around an update job: how it reaches the window thread and the player, how it ends
// the process, and where it runs.
struct EngineContext {
    Handoff* handoff = nullptr;         // not owned
    MessageBoxes* messages = nullptr;   // not owned; called through handoff
    ProcessControl* process = nullptr;  // not owned

    // The threads of every step that works in parallel (the check, the list reading, the folder
    // listing, batch entries, block decoding): one budget for the job, shared by the copies of
    // the context. Its threads start with the first task.
    std::shared_ptr<WorkerPool> pool = std::make_shared<WorkerPool>();

    // The running launcher's executable (its AppImage, runningAppImage, else /proc/self/exe).
    QString launcherPath = defaultLauncherPath();
    // The game folder: manifest paths and data.dat are relative to it. The process's working
    // folder.
    QString gameFolder = defaultGameFolder();
    // The id that the self-replacement script waits for and ends.
    std::int64_t processId = defaultProcessId();

    // Extra certificate authorities for HTTPS (a PEM file); empty = the system store only.
    // Verification of peer and host is always on.
    QString caFile;
    // Sent as the User-Agent of every request ("quarnel-update/0.1.0", common/ProgramVersion.h);
    // empty: none.
    std::string userAgent;
    std::chrono::seconds connectTimeout{30};  // a transfer that cannot connect within this fails
    std::chrono::seconds stallTimeout{60};  // a transfer that receives nothing for this long fails
    // A transfer that receives nothing for this long is told on the status line ("not
    // answering") until bytes come again; it goes on until the stall time-out.
    std::chrono::milliseconds silenceNotice{10000};
    std::int64_t maxManifestBytes = 64LL * 1024 * 1024;  // a larger files.xml is refused
    // Game-file transfers: the player's bandwidth cap in bytes a second, shared by the transfers
    // running at once (0: none), and the floor under which a request's average rate over the
    // stall time-out counts as a stall (a trickle). Every --limit-rate a player can set is above
    // the floor (minimumRateCap in engine/transfer/parseRate.h).
    std::int64_t maxReceiveRate = 0;
    std::int64_t trickleFloor = 1024;
    // The pause before a game-file request is asked again (engine/transfer/RetryRule.h); empty:
    // a real wait that ends early when a stop is requested. Tests record the pauses instead.
    std::function<void(std::chrono::milliseconds)> retryPause;
    // Told the limits every game-file transfer is given (tests look at what libcurl is asked).
    std::function<void(const TransferLimits&)> limitsApplied;
    // False: every request of the fetch waits for the answer before it to end (nothing is sent
    // ahead); benchmarks compare the two.
    bool sendAhead = true;
    // Batch answers are cut into entries and decoded on worker threads; false: entry by entry
    // on the transfer's thread.
    bool parallelReceive = true;
    // While another job holds the game folder's lock: true, wait for it to end; false, fail at
    // once (FolderBusy).
    bool waitForFolder = true;

    // The operator's public key for signed update lists, in its text form ("ed25519 BASE64"), as
    // the launcher's bundle holds it. Nothing: update lists are read unchecked. A value: every
    // update list must come with files.xml.sig signed by this key (a text that is not a key makes
    // every list be refused).
    std::optional<QByteArray> updateKey;

    // False for a front end that is not the launcher: the self entry is then left alone and
    // reported through selfEntryNotice (on the window thread) instead of being replaced.
    bool replaceSelf = true;
    std::function<void(const File&)> selfEntryNotice;

    // Patches: false fetches every changed file whole (patches.xml is never asked for). A patch
    // that cannot be used is no box: its reason goes to patchNotice (on the window thread) when
    // set, and the whole file is fetched. An empty path names the patch list itself (present
    // but not used: unsigned, wrongly signed, refused by the server).
    bool usePatches = true;
    std::function<void(const QString& path, const QString& reason)> patchNotice;

    // Set by the front end (from any thread, or a signal handler) to stop the job: the transfer
    // under way is aborted within about a second, the check stops between files, the temporary
    // file of the entry in progress is removed and the job ends as JobOutcome::Interrupted, with
    // no box. Not owned; null: the job runs to its end.
    const std::atomic<bool>* stop = nullptr;

    bool stopRequested() const { return stop && stop->load(); }

    static QString defaultLauncherPath();
    static QString defaultGameFolder();
    static std::int64_t defaultProcessId();
};

}  // namespace quarnel
