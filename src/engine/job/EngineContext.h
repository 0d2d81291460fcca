#pragma once

#include <QByteArray>
#include <QString>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "engine/job/ReleaseNotes.h"
#include "engine/transfer/TransferSettings.h"
#include "pool/WorkerPool.h"

namespace quarnel {

class Handoff;
class MessageBoxes;
class ProcessControl;
struct File;

// The process around an update job: how it reaches the window thread and the player, how it ends
// the process, and where it runs; its transfers' settings and stop flag (TransferSettings).
struct EngineContext : TransferSettings {
    Handoff* handoff = nullptr;         // not owned
    MessageBoxes* messages = nullptr;   // not owned; called through handoff
    ProcessControl* process = nullptr;  // not owned
    // The launcher's title as branded (skelder --title): the caption of the application's own
    // boxes. Empty: the unbranded title.
    QString title;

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

    std::int64_t maxManifestBytes = 64LL * 1024 * 1024;  // a larger files.xml is refused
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

    // The channel the launcher follows ("beta"; its UpdateChannel resource, or quarnel-update's
    // --channel), empty for the main list. A player's choice kept beside data.dat
    // (ChannelChoice) goes before it. A channel's list lies at address + "channels/NAME/".
    QString launcherChannel;

    // Release notes: when the update list carries a label or names notes beside it, they are
    // handed here (on the window thread) once the list is accepted, the notes fetched first.
    // Notes that are missing or do not match the list's digest are left out (no box). Not set:
    // never asked for.
    std::function<void(const ReleaseNotes&)> releaseNotes;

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

    // The mirror list beside the update list (mirrors.txt, where the list announces one) that
    // cannot be used, or lines of it that are not taken: never a box, never the job's failure;
    // the reason goes here (on the window thread) when set.
    std::function<void(const QString& reason)> mirrorListNotice;

    static QString defaultLauncherPath();
    static QString defaultGameFolder();
    static std::int64_t defaultProcessId();
};

}  // namespace quarnel
