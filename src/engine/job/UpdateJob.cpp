#include "engine/job/UpdateJob.h"

#include <QFile>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <exception>
#include <mutex>
#include <new>
#include <unordered_map>

#include "common/ProcessControl.h"
#include "common/StoredStamp.h"
#include "engine/disk/ResumeRecord.h"
#include "engine/disk/digestFile.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/PlanOrder.h"
#include "engine/job/acceptList.h"
#include "engine/job/fetchPlan.h"
#include "engine/job/fetchReleaseNotes.h"
#include "engine/job/keepRecord.h"
#include "engine/job/lockFolder.h"
#include "engine/job/quickCheck.h"
#include "engine/job/runCheck.h"
#include "engine/job/updateSelf.h"
#include "engine/manifest/readManifest.h"
#include "engine/memory/HugePages.h"
#include "engine/ports/Display.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/LanguageTexts.h"
#include "engine/ports/MessageText.h"
#include "engine/ports/Taskbar.h"
#include "engine/ports/TextId.h"
#include "engine/record/KeptPlan.h"
#include "engine/record/SignedStamp.h"
#include "engine/record/UnsyncedMark.h"
#include "engine/record/WholeFile.h"
#include "pool/WorkerPool.h"

namespace quarnel {

namespace {

// A copy of the list's entries for the install record. Its megabytes are fresh memory: they ask
// for huge pages, as the reader's own do, so that the copy is not a page fault per 4 KiB.
FileSet copyOfList(const FileSet& set) {
    FileSet copy;
    copy.reserve(set.size());
    adviseHugePages(copy.data(), copy.capacity() * sizeof(File));
    copy.insert(copy.end(), set.begin(), set.end());
    return copy;
}

// The settings with the channel the folder follows (the player's choice kept beside data.dat, else
// the launcher's) and that channel's base address, on the server and on every mirror.
DownloadSettings followChannel(DownloadSettings settings, const EngineContext& context) {
    const ChannelChoice choice =
        ChannelChoice::read(ChannelChoice::pathFor(context.gameFolder, settings.gameExe));
    settings.channel = choice.follow(context.launcherChannel);
    settings.address = channelAddress(settings.address, settings.channel);
    for (QString& mirror : settings.mirrors) {
        mirror = channelAddress(mirror, settings.channel);
    }
    return settings;
}

// What a box or a printed line shows of `failure`: paths and the server's words cut to a few
// hundred characters (a list may name a path of megabytes, which no box could lay out).
Failure forMessage(const Failure& failure) {
    Failure shown = failure;
    shown.path = shortForMessage(failure.path);
    shown.address = shortForMessage(failure.address);
    shown.serverText = shortForMessage(failure.serverText);
    return shown;
}

}  // namespace

UpdateJob::UpdateJob(DownloadSettings s, double* stamp, Taskbar* const* slot,
                     const EngineContext& ctx)
    : settings(followChannel(std::move(s), ctx)),
      context(ctx),
      storedStamp(stamp),
      taskbarSlot(slot),
      folder(ctx.gameFolder),
      transfer(*this, folder, receiverHooks()),
      channelChoice(ChannelChoice::read(ChannelChoice::pathFor(ctx.gameFolder, settings.gameExe))),
      channelSwitched(channelChoice.applied != settings.channel) {
    transfer.mirrors = MirrorList(settings.address, settings.mirrors);
    transfer.pipe.tellSilence(context.silenceNotice, [this](bool silent) { toldSilence(silent); });
    transfer.pipe.endSilence([this] {
        return std::chrono::milliseconds(
            transfer.mirrors.hasNext() ? std::min(context.stallTimeout, context.mirrorStallTimeout)
                                       : context.stallTimeout);
    });
    // The cap holds for every answer (the fetch's together, sent ahead or not).
    transfer.pipe.setCap(context.maxReceiveRate);
}

void UpdateJob::toldSilence(bool silent) {
    if (silent) {
        beforeSilence_ = shownStatus_;
        pending.setStatus(StatusLine::of(textNotAnswering));
    } else if (beforeSilence_) {
        pending.setStatus(*beforeSilence_);
        beforeSilence_.reset();
    }
    apply();
}

FileReceiver::Hooks UpdateJob::receiverHooks() {
    FileReceiver::Hooks hooks;
    hooks.notices = notices();
    hooks.pool = context.pool.get();
    hooks.placed = &placedFiles;
    hooks.entryStarted = [this](const File& entry, bool firstOfStep) {
        pending.setStatus(StatusLine::downloading(entry.path))
            .setFilePosition(0)
            .setFileMax(entry.size);
        if (firstOfStep) {
            pending.setLabelsVisible(true).clearRate();
            apply();
        }
    };
    return hooks;
}

DisplayUpdate& UpdateJob::update() {
    return pending;
}

void UpdateJob::apply() {
    if (pending.status) {
        shownStatus_ = *pending.status;
    }
    Display* display = settings.display;
    context.handoff->synchronize([&] {
        if (display) {
            applyDisplayUpdate(pending, *display, taskbarSlot ? *taskbarSlot : nullptr);
        } else {
            pending = DisplayUpdate{};
        }
    });
}

void UpdateJob::applyButtons(bool enabled) {
    Display* display = settings.display;
    context.handoff->synchronize([&] {
        if (display) {
            display->setButtonsEnabled(enabled);
        }
    });
}

void UpdateJob::withDisplay(const std::function<void(Display&, Taskbar*)>& fn) {
    Display* display = settings.display;
    context.handoff->synchronize([&] {
        if (display) {
            fn(*display, taskbarSlot ? *taskbarSlot : nullptr);
        }
    });
}

void UpdateJob::report(const Failure& reported) {
    MessageBoxes* boxes = context.messages;
    const LanguageTexts* texts = settings.texts;
    const Failure shown = forMessage(reported);
    context.handoff->synchronize([&] {
        if (boxes) {
            showFailure(shown, *boxes, texts, context.title);
        }
    });
}

Notices UpdateJob::notices() {
    return [this](const Failure& notice) {
        if (notice.kind == FailureKind::HashMismatch) {
            // Kept for the end of the fetch: the list may have changed meanwhile, and what is
            // left is told in one box. The first one stops the fetch while the job asks.
            std::lock_guard lock(mismatchLock);
            if (mismatched.insert(diskPathOf(notice.path)).second) {
                mismatchNotices.push_back(notice);
            }
            if (transfer.stopOnMismatch.load()) {
                transfer.mismatchStop.store(true);
            }
            return;
        }
        report(notice);
    };
}

void UpdateJob::fail(const Failure& ended, bool failedStatus) {
    if (context.stopRequested()) {
        // What failed is the stop's own doing (an aborted transfer): the front end says it.
        outcome = JobOutcome::Interrupted;
        return;
    }
    showMismatches();  // those of the files before, which the failure does not undo
    failure = forMessage(ended);
    report(ended);
    if (failedStatus) {
        pending.setStatus(StatusLine::of(textCouldNotUpdate));
        apply();
    }
}

void UpdateJob::unexpectedEnd(const Failure& unexpected) {
    outcome = JobOutcome::Exception;
    fail(unexpected, false);
}

StepInput UpdateJob::stepInput() {
    return StepInput{settings, context, folder, *this, transfer};
}

void UpdateJob::run() {
    transfer.handle.reset(curl_easy_init());
    if (!transfer.handle) {
        outcome = JobOutcome::ManifestFailed;
        Failure failed = Failure::noTransferHandle(FailureKind::ListDownload);
        failed.address = settings.address + QStringLiteral("files.xml");
        fail(failed);
        endOfJob();
        return;
    }
    pending.setLabelsVisible(true);
    apply();
    applyButtons(false);

    // Held until the job returns, however it ends.
    Outcome<FolderLock> folderLock = lockFolder(stepInput());
    if (!folderLock) {
        outcome = JobOutcome::FolderBusy;
        fail(folderLock.failure(), false);
        endOfJob();
        return;
    }

    // What a run killed while it replaced one of the state files left beside them.
    for (const QString& state :
         {storedStampPath(context.gameFolder, settings.gameExe),
          InstallRecord::pathFor(context.gameFolder, settings.gameExe),
          SignedStamp::pathFor(context.gameFolder, settings.gameExe),
          SignedStamp::pathFor(context.gameFolder, settings.gameExe, settings.channel),
          ChannelChoice::pathFor(context.gameFolder, settings.gameExe),
          UnsyncedMark::pathFor(context.gameFolder, settings.gameExe)}) {
        removeLeftoverPart(QFile::encodeName(state).toStdString());
    }

    AcceptedList list;
    if (!downloadList(list)) {
        return;
    }
    FileSet set;
    File self;
    if (list.plan && endUnchanged(*list.plan)) {
        return;
    }
    std::optional<KeptPlanKey> keepPlan;
    const std::optional<double> listNewest = list.newest;
    if (!readList(std::move(list), set, self, keepPlan)) {
        return;
    }
    FileSet listed = copyOfList(set);
    // The compact plan for the next start is written on the pool during the check; it is done
    // before the launcher replaces itself or anything is fetched (or when the job ends sooner).
    // One that cannot be written only costs the next start the XML.
    std::optional<TaskGroup> keeping;
    if (keepPlan) {
        const QString planPath = KeptPlan::pathFor(context.gameFolder, settings.gameExe);
        const auto write = [planPath, key = *keepPlan, listNewest, &listed, &self] {
            if (!KeptPlan::write(planPath, key, listNewest, listed, self)) {
                return;  // the next start reads the XML instead: nothing to tell
            }
        };
        if (context.pool) {
            keeping.emplace(*context.pool).run(write);
        } else {
            write();
        }
    }
    if (!self.path.isEmpty()) {
        if (keeping) {
            keeping->wait();
        }
        if (!updateLauncher(self, set)) {
            return;
        }
    }
    const double stored = trustedStored();
    PlanList plan = check(std::move(set), stored);
    if (context.stopRequested()) {
        outcome = JobOutcome::Interrupted;  // the plan is partial: nothing is fetched
        endOfJob();
        return;
    }
    orderForFetch(plan);
    // A check that hashed every file (mode 0) leaves the whole folder as the list says once the
    // fetch is done: the newest timestamp of the list is then the stamp, even when nothing was
    // fetched. Otherwise only what was fetched is known to be new.
    const std::optional<double> planNewest =
        newestTimestamp(checkMode == 0 ? static_cast<const PlanList&>(listed) : plan);
    if (keeping) {
        keeping->wait();
    }
    const QString unsynced = UnsyncedMark::pathFor(context.gameFolder, settings.gameExe);
    if (!plan.empty()) {
        UnsyncedMark::set(unsynced, context.gameFolder);
    }
    transfer.stopOnMismatch.store(true);
    if (!fetch(plan)) {
        return;
    }
    std::optional<double> newest = planNewest;
    if (!followNewerList(listed, plan, newest, stored)) {
        return;
    }
    askPastCaches(listed, plan);
    showMismatches();
    summary.failed = static_cast<std::size_t>(remainingMismatches);
    // The data of what was placed is on the disk before the record and the stamp vouch for it:
    // a power cut before this point leaves the old stamp, and the next start fetches again what
    // is newer than it.
    const std::optional<double> stamp = stampToWrite(newest, stored);
    if ((!plan.empty() || stamp) && !folder.syncToDisk()) {
        outcome = JobOutcome::FetchFailed;
        Failure lost{FailureKind::WriteFailed};
        lost.path = context.gameFolder;
        lost.systemError = errno;
        fail(lost);
        endOfJob();
        return;
    }
    outcome = JobOutcome::Updated;
    // The stamp comes last: once it is written, the folder and its record are complete.
    keepInstallRecord(listed, plan);
    if (stamp) {
        writeStoredStamp(context.gameFolder, settings.gameExe, *stamp);
        *storedStamp = *stamp;
        if (channelSwitched) {
            channelChoice.applied = settings.channel;
            channelChoice.write(ChannelChoice::pathFor(context.gameFolder, settings.gameExe));
        }
    }
    UnsyncedMark::clear(unsynced);
    endOfJob();
}

double UpdateJob::trustedStored() const {
    if (channelSwitched) {
        return 0.0;  // the other channel's timestamps say nothing about this folder
    }
    const double stored = storedStamp ? *storedStamp : 0.0;
    return trustedStamp(stored, std::time(nullptr)) ? stored : 0.0;
}

bool UpdateJob::downloadList(AcceptedList& list) {
    // A launcher with the operator's key reads only a list signed by it (and not older than the
    // one applied); a refusal counts as a failed fetch of the list.
    Outcome<AcceptedList> accepted = acceptList(stepInput(), trustedStored());
    if (!accepted) {
        outcome = JobOutcome::ManifestFailed;
        fail(accepted.failure());
        endOfJob();
        return false;
    }
    // Another channel's list (a signed one replayed here, or a server set up wrongly) says
    // nothing about what this folder should hold. A launcher whose server address is a
    // channel's own (…/channels/NAME/) follows that channel as any client that knows nothing of
    // channels would.
    const QString listChannel = QString::fromStdString(accepted.value().channel);
    const bool channelsAgree =
        listChannel == settings.channel ||
        (settings.channel.isEmpty() &&
         settings.address.endsWith(QStringLiteral("/channels/") + listChannel + '/'));
    if (!channelsAgree) {
        const auto name = [](const QString& channel) {
            return channel.isEmpty() ? QStringLiteral("the main list")
                                     : QStringLiteral("the channel ") + channel;
        };
        outcome = JobOutcome::ManifestFailed;
        Failure other{FailureKind::ListRejected};
        other.address = settings.address + QStringLiteral("files.xml");
        other.reason = QStringLiteral(
                           "This update list is %1, not %2 that this game follows. Tell the "
                           "game's operator.")
                           .arg(name(QString::fromStdString(accepted.value().channel)),
                                name(settings.channel));
        fail(other);
        endOfJob();
        return false;
    }
    if (context.releaseNotes &&
        (!accepted.value().notes.empty() || !accepted.value().label.empty())) {
        ReleaseNotes notes{QString::fromStdString(accepted.value().label), {}, {}};
        if (!accepted.value().notes.empty()) {
            if (std::optional<QString> text =
                    fetchReleaseNotes(stepInput(), accepted.value().notes)) {
                notes.released = QString::fromStdString(accepted.value().released);
                notes.text = *text;
            }
        }
        if (!notes.label.isEmpty() || !notes.text.isEmpty()) {
            context.handoff->synchronize([&] { context.releaseNotes(notes); });
        }
    }
    pending.clearStatus().clearRate().setLabelsVisible(false);
    apply();
    list = std::move(accepted.value());
    listKey = list.key;
    summary.bytes = list.received;
    summary.label = list.label;
    summary.channel = settings.channel;
    return true;
}

bool UpdateJob::readList(AcceptedList list, FileSet& set, File& self,
                         std::optional<KeptPlanKey>& keepPlan) {
    if (list.plan) {
        KeptPlan plan = list.plan->plan();
        set = std::move(plan.set);
        self = std::move(plan.self);
        return true;
    }
    // A list read with a notice is read again next time, so that the notice is given again.
    std::atomic<bool> noticed = false;
    const Notices shown = notices();
    const Notices counted = [&noticed, &shown](const Failure& notice) {
        noticed = true;
        shown(notice);
    };
    const Outcome<void> read =
        readManifest(std::move(list.bytes), set, self, counted, context.pool.get());
    if (read) {
        if (list.keep && !noticed) {
            keepPlan = *list.keep;
        }
        return true;
    }
    if (read.failure().kind == FailureKind::Unexpected) {
        unexpectedEnd(read.failure());  // a malformed hash or timestamp
        return false;
    }
    outcome = JobOutcome::ManifestRejected;
    Failure rejected = read.failure();
    rejected.address = settings.address + QStringLiteral("files.xml");
    fail(rejected, false);
    endOfJob();
    return false;
}

bool UpdateJob::endUnchanged(const KeptPlanView& plan) {
    const double stored = trustedStored();
    if (settings.fullCheck || stored == 0.0) {
        return false;  // check mode 0: every file is hashed
    }
    const QString recordPath = InstallRecord::pathFor(context.gameFolder, settings.gameExe);
    if (InstallRecord::readKey(recordPath) != listKey ||
        UnsyncedMark::present(UnsyncedMark::pathFor(context.gameFolder, settings.gameExe))) {
        // The whole check weighs the record's digests against this list, and every file against
        // the list's lengths after a job that ended before its sync.
        return false;
    }
    const File& self = plan.self();
    if (!self.path.isEmpty() && context.replaceSelf) {
        // A launcher to be replaced needs the whole list (its libraries, the fetch).
        const Outcome<Md5Digest> running = digestFile(context.launcherPath);
        if (!running || running.value() != self.hash) {
            return false;
        }
    }
    std::unordered_set<std::string> hashed;
    if (!quickCheck(stepInput(), plan, stored, hashed) || context.stopRequested()) {
        return false;
    }
    // From here on the job runs as the whole check would have left it: nothing to fetch.
    if (!self.path.isEmpty() && !context.replaceSelf) {
        updateLauncher(self, FileSet{});  // only the entry's notice
    }
    checkMode = 1;
    matched = std::move(hashed);
    const auto count = static_cast<std::int64_t>(plan.size());
    // As the whole check does: the bar starts at 0 of the entries, then stands full. The
    // position is applied before the maximum, so the two never go in one update.
    pending.setStatus(StatusLine::of(textChecking)).setTotalMax(count).setTotalPosition(0);
    apply();
    pending.setTotalPosition(count);
    apply();
    pending.clearStatus();
    apply();
    summary.checked = plan.size();
    summary.toFetch = 0;
    transfer.bytesToFetch = 0;
    PlanList none;
    if (!fetch(none)) {
        return true;
    }
    outcome = JobOutcome::Updated;
    keepInstallRecord(FileSet{}, none);  // the record was written for this list: kept as it is
    endOfJob();
    return true;
}

bool UpdateJob::updateLauncher(const File& self, const FileSet& set) {
    if (!context.replaceSelf) {
        if (context.selfEntryNotice) {
            context.handoff->synchronize([&] { context.selfEntryNotice(self); });
        }
        return true;
    }
    const Outcome<SelfUpdate> result = updateSelf(stepInput(), self, set);
    if (!result) {
        outcome = JobOutcome::SelfFailed;
        fail(result.failure());
        endOfJob();
        return false;
    }
    if (result.value() == SelfUpdate::Replacing) {
        outcome = JobOutcome::SelfReplaced;
        return false;
    }
    return true;
}

PlanList UpdateJob::check(FileSet set, double stored) {
    PlanList plan = std::move(set);
    // Temporary files of a run that was killed are removed before anything is checked.
    std::vector<std::string> folders{std::string()};
    // The plan is in path order: a folder's files come together, and only a folder that differs
    // from the one before is converted.
    QStringView previous;
    for (const File& entry : plan) {
        const QStringView path(entry.path);
        const qsizetype cut =
            std::max(path.lastIndexOf(QLatin1Char('\\')), path.lastIndexOf(QLatin1Char('/')));
        const QStringView part = cut < 0 ? QStringView() : path.left(cut);
        if (!folders.empty() && part == previous) {
            continue;
        }
        previous = part;
        std::string name = part.toUtf8().toStdString();
        std::replace(name.begin(), name.end(), '\\', '/');
        folders.push_back(std::move(name));
    }
    std::sort(folders.begin(), folders.end());
    folders.erase(std::unique(folders.begin(), folders.end()), folders.end());
    folderListing = FolderListing();
    // A large file's kept part stays while its record fits the list's entry. The entries are
    // looked up by disk path only when the scan finds a record (from the scan's tasks, hence the
    // once): most starts find none.
    std::unordered_map<std::string, const File*> entries;
    std::once_flag indexed;
    const auto keep = [&](const std::string& rel, const ResumeRecord& record) {
        std::call_once(indexed, [&] {
            for (const File& entry : plan) {
                entries.emplace(entry.diskPath().toUtf8().toStdString(), &entry);
            }
        });
        const auto found = entries.find(rel.empty() ? record.target : rel + '/' + record.target);
        return found != entries.end() && record.matches(*found->second);
    };
    folder.removeLeftovers(folders, &folderListing, context.pool.get(), keep);

    checkMode = (settings.fullCheck || stored == 0.0) ? 0 : 1;
    // In mode 1 the install record is read when it can spare a download (an ordinary file newer
    // than the stamp, which would otherwise be fetched again) or when it was written for another
    // list (a digest it holds that differs from this list's marks a stale file).
    const QString recordPath = InstallRecord::pathFor(context.gameFolder, settings.gameExe);
    const bool newerFiles =
        checkMode == 1 && std::any_of(plan.begin(), plan.end(), [&](const File& e) {
            return !e.critical && !e.once && e.timestampValue() > stored;
        });
    if (newerFiles || (checkMode == 1 && InstallRecord::readKey(recordPath) != listKey)) {
        record = InstallRecord::read(recordPath);
    }
    const std::size_t listed = plan.size();
    transfer.bytesToFetch = runCheck(stepInput(), folderListing, plan, checkMode, stored,
                                     record ? &*record : nullptr, &matched);
    if (!context.stopRequested()) {
        summary.checked = listed;
        summary.toFetch = plan.size();
    }
    folderListing = FolderListing();  // what the fetch changes is not followed
    return plan;
}

bool UpdateJob::fetch(PlanList& plan, bool resume) {
    const std::int64_t sentBefore = transfer.pipe.bodyBytes();
    const Outcome<void> fetched = fetchPlan(stepInput(), plan, resume);
    // The receiver stands at the first entry not in place; those before it that failed their
    // digest kept their old file.
    const auto mismatches = static_cast<std::size_t>(transfer.receiver.hashMismatches());
    const std::size_t reached = plan.empty() ? 0 : transfer.receiver.current();
    summary.fetched = reached > mismatches ? reached - mismatches : 0;
    summary.failed = mismatches + (!fetched && !context.stopRequested() ? 1 : 0);
    // What arrived, not what the files hold: a resumed file's kept part came with an earlier run.
    summary.bytes += transfer.pipe.bodyBytes() - sentBefore;
    summary.patched = transfer.patchedFiles;
    summary.patchSaved = transfer.patchSavedBytes;
    if (!fetched) {
        // What was placed before the failure is whole: once it is on the disk, nothing is left
        // for the next start to doubt.
        if (folder.syncToDisk()) {
            UnsyncedMark::clear(UnsyncedMark::pathFor(context.gameFolder, settings.gameExe));
        }
        outcome = JobOutcome::FetchFailed;
        fail(fetched.failure());
        if (outcome == JobOutcome::Interrupted) {
            endOfJob();  // the front end that stopped the job decides how the process ends
        } else {
            context.process->exitProcess(0);
        }
        return false;
    }
    return true;
}

std::optional<double> UpdateJob::stampToWrite(const std::optional<double>& newest,
                                              double stored) const {
    // A file whose content failed its digest is checked again next time: the stamp stays. A list
    // dated ahead of the clock does not raise it further than a day ahead.
    if (!newest || !storedStamp || remainingMismatches != 0 || !mismatchNotices.empty()) {
        return std::nullopt;
    }
    const double next = std::min(*newest, stampLimit(std::time(nullptr)));
    if (!(next > stored)) {
        return std::nullopt;
    }
    return next;
}

bool UpdateJob::followNewerList(FileSet& listed, PlanList& fetched, std::optional<double>& newest,
                                double stored) {
    // A mismatch stops the fetch only once: whatever the answer, the rest is fetched to its end.
    transfer.stopOnMismatch.store(false);
    const bool stoppedEarly =
        transfer.mismatchStop.exchange(false) && transfer.receiver.current() < fetched.size();
    const std::size_t reached = stoppedEarly ? transfer.receiver.current() : fetched.size();
    const auto stoppedPartway = [&] {
        if (!stoppedEarly || !context.stopRequested()) {
            return false;
        }
        outcome = JobOutcome::Interrupted;  // the plan is partly fetched: nothing is recorded
        endOfJob();
        return true;
    };
    if (stoppedPartway()) {
        return false;
    }
    if (mismatchNotices.empty() || context.stopRequested()) {
        return true;
    }
    // A conditional request where the list came with validators: a publish during this update
    // is the usual cause of files that do not match the list they were asked for by.
    curl_easy_reset(transfer.handle.get());  // the fetch's last request may have been a POST
    Outcome<AcceptedList> again = acceptList(stepInput(), stored);
    // The display as the fetch left it, but for the list's progress.
    pending.clearTransfer().clearRate().setLabelsVisible(false).setStatus(
        StatusLine::of(textMayStart));
    apply();
    if (stoppedPartway()) {
        return false;
    }
    if (!again || again.value().key == listKey) {
        // The same list (or none to be had): the mismatches stand, and the fetch goes on where
        // it stopped.
        if (stoppedEarly) {
            pending.setLabelsVisible(true);
            apply();
            return fetch(fetched, true);
        }
        return true;
    }
    listKey = again.value().key;
    summary.bytes += again.value().received;
    FileSet set;
    File self;  // a launcher update waits for the next start
    std::optional<KeptPlanKey> keepPlan;
    if (!readList(std::move(again.value()), set, self, keepPlan)) {
        return false;
    }
    const FileSet old = std::exchange(listed, copyOfList(set));
    std::unordered_map<std::string, const File*> before;
    for (const File& entry : old) {
        before.emplace(diskPathOf(entry.path), &entry);
    }
    std::unordered_map<std::string, const File*> after;  // into `listed`, which stays as it is
    for (const File& entry : listed) {
        after.emplace(diskPathOf(entry.path), &entry);
    }
    const auto sameEntry = [&](const std::string& path) {
        const auto old = before.find(path);
        const auto now = after.find(path);
        return old != before.end() && now != after.end() && old->second->hash == now->second->hash;
    };
    // A mismatch the new list explains (it names other content, or no longer the file) is not
    // told; the file is fetched by the new list. One that fails against both lists stands.
    std::vector<Failure> unexplained;
    std::unordered_set<std::string> failedBoth;
    for (const Failure& notice : mismatchNotices) {
        std::string path = diskPathOf(notice.path);
        if (sameEntry(path)) {
            unexplained.push_back(notice);
            failedBoth.insert(std::move(path));
        }
    }
    // Only what the fetch reached was placed.
    fetched.erase(fetched.begin() + static_cast<std::ptrdiff_t>(reached), fetched.end());
    std::unordered_set<std::string> placedRight;
    for (const File& entry : fetched) {
        std::string path = diskPathOf(entry.path);
        if (!mismatched.contains(path) && sameEntry(path)) {
            placedRight.insert(std::move(path));
        }
    }
    {
        std::lock_guard lock(mismatchLock);
        mismatchNotices = std::move(unexplained);
        mismatched = failedBoth;
    }
    PlanList plan = check(std::move(set), stored);
    if (context.stopRequested()) {
        outcome = JobOutcome::Interrupted;
        endOfJob();
        return false;
    }
    // What this job already placed as the new list has it, and what failed against both lists,
    // is not asked for again.
    std::erase_if(plan, [&](const File& entry) {
        const std::string path = diskPathOf(entry.path);
        return placedRight.contains(path) || failedBoth.contains(path);
    });
    orderForFetch(plan);
    const std::optional<double> planNewest =
        newestTimestamp(checkMode == 0 ? static_cast<const PlanList&>(listed) : plan);
    const std::size_t fetchedBefore = summary.fetched;
    if (!fetch(plan)) {
        return false;
    }
    summary.fetched += fetchedBefore;  // both passes' files in place
    if (planNewest && (!newest || *planNewest > *newest)) {
        newest = planNewest;
    }
    // The record takes what both passes placed, by the new list's entries.
    for (const std::string& path : placedRight) {
        plan.push_back(*after.at(path));
    }
    fetched = std::move(plan);
    return true;
}

void UpdateJob::showMismatches() {
    std::vector<Failure> shown;
    {
        std::lock_guard lock(mismatchLock);
        shown = std::exchange(mismatchNotices, {});
        remainingMismatches += static_cast<int>(shown.size());
    }
    if (shown.size() == 1) {
        report(shown.front());
        return;
    }
    if (shown.empty()) {
        return;
    }
    constexpr std::size_t named = 5;
    QStringList names;
    for (std::size_t i = 0; i < std::min(named, shown.size()); ++i) {
        names << shown[i].path;
    }
    if (shown.size() > named) {
        names << QString(QChar(0x2026));
    }
    Failure many{FailureKind::HashMismatches};
    many.count = static_cast<std::int64_t>(shown.size());
    many.path = shown.front().path;
    many.reason = names.join(QStringLiteral(", "));
    report(many);
}

void UpdateJob::keepInstallRecord(const FileSet& listed, const PlanList& fetched) {
    std::unordered_map<std::string, PlacedStatus> placed;
    for (PlacedFiles::Entry& entry : placedFiles.take()) {
        placed.insert_or_assign(diskPathOf(entry.path), entry.status);
    }
    for (const File& entry : fetched) {
        std::string path = diskPathOf(entry.path);
        if (!mismatched.contains(path)) {
            matched.insert(std::move(path));
        }
    }
    keepRecord(stepInput(),
               RecordInput{listed, matched, placed, listKey, !fetched.empty(), std::move(record),
                           StatusLine::of(fetched.empty() ? textUpToDate : textMayStart)});
}

void UpdateJob::endOfJob() {
    transfer.handle.reset();
    pending.setLabelsVisible(false)
        .setFileMax(1)
        .setFilePosition(1)
        .setTotalMax(1)
        .setTotalPosition(1)
        .clearTransfer()
        .clearRate();
    apply();
    withDisplay([](Display&, Taskbar* taskbar) {
        if (taskbar) {
            taskbar->setProgressState(TaskbarState::None);
        }
    });
    applyButtons(true);
}

void UpdateJob::execute() {
    try {
        run();
    } catch (...) {
        unexpectedEnd(Failure::unexpected(std::current_exception()));
    }
}

}  // namespace quarnel
