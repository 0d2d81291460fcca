#include "engine/job/UpdateJob.h"

#include <algorithm>
#include <exception>
#include <new>

#include "common/ManifestFormat.h"
#include "common/ProcessControl.h"
#include "common/StoredStamp.h"
#include "engine/failure/failureBoxes.h"
#include "engine/job/EngineError.h"
#include "engine/job/PlanOrder.h"
#include "engine/job/checkSignedManifest.h"
#include "engine/job/fetchPlan.h"
#include "engine/job/runCheck.h"
#include "engine/job/updateSelf.h"
#include "engine/manifest/readManifest.h"
#include "engine/ports/Display.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/LanguageTexts.h"
#include "common/ProcessControl.h"
#include "engine/ports/ProgressFormat.h"
#include "engine/ports/Taskbar.h"

namespace quarnel {

namespace {

constexpr long manifestBufferBytes = 256L * 1024;

}  // namespace

UpdateJob::UpdateJob(DownloadSettings s, double* stamp, Taskbar* const* slot,
                     const EngineContext& ctx)
    : settings(std::move(s)),
      context(ctx),
      storedStamp(stamp),
      taskbarSlot(slot),
      folder(ctx.gameFolder),
      receiver(folder, receiverHooks()) {}

FileReceiver::Hooks UpdateJob::receiverHooks() {
    FileReceiver::Hooks hooks;
    hooks.notices = notices();
    hooks.pool = context.pool.get();
    hooks.entryStarted = [this](const File& entry, bool firstOfStep) {
        update.setStatus(-textDownloading, text(textDownloading) + entry.path)
            .setFilePosition(0)
            .setFileMax(entry.size);
        if (firstOfStep) {
            update.setLabelsVisible(true).setRateText(QString());
            bytesAtLastRate = 0;
            apply();
        }
    };
    return hooks;
}

void UpdateJob::apply() {
    Display* display = settings.display;
    context.handoff->synchronize([&] {
        if (display) {
            applyDisplayUpdate(update, *display, taskbarSlot ? *taskbarSlot : nullptr);
        } else {
            update = DisplayUpdate{};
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

void UpdateJob::report(const Failure& shown) {
    MessageBoxes* boxes = context.messages;
    const LanguageTexts* texts = settings.texts;
    context.handoff->synchronize([&] {
        if (boxes) {
            showFailure(shown, *boxes, texts);
        }
    });
}

Notices UpdateJob::notices() {
    return [this](const Failure& notice) { report(notice); };
}

void UpdateJob::fail(const Failure& ended, bool failedStatus) {
    failure = ended;
    report(ended);
    if (failedStatus) {
        update.setStatus(textCouldNotUpdate, text(textCouldNotUpdate));
        apply();
    }
}

QString UpdateJob::text(int id) const {
    return settings.texts ? settings.texts->text(id) : QString();
}

void UpdateJob::startRate() {
    rateStart = std::chrono::steady_clock::now();
}

void UpdateJob::fileProgress() {
    const std::int64_t received = receiver.bytesReceived();
    update.setFilePosition(receiver.consumedForEntry())
        .setTotalPosition(received)
        .setTransferText(formatTransfer(received, bytesToFetch));
    const auto now = std::chrono::steady_clock::now();
    const double elapsed = std::chrono::duration<double>(now - rateStart).count();
    if (elapsed > 1.0) {
        update.setRateText(formatRate(static_cast<double>(received - bytesAtLastRate) / elapsed));
        rateStart = now;
        bytesAtLastRate = received;
    }
    apply();
}

Outcome<void> UpdateJob::fetchManifest() {
    update.setStatus(textDownloadingList, text(textDownloadingList));
    apply();
    requestAddress = settings.address.toUtf8().toStdString() + manifest::fileName;
    manifest.clear();
    manifestTooLarge = false;
    manifestShownLength = 0;
    prepareTransfer(handle.get(), requestAddress, &onManifestData, this, context, curlError.data());
    curl_easy_setopt(handle.get(), CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle.get(), CURLOPT_HEADERDATA, this);
    // Each delivered piece waits for the window to show it: a list of 100,000 entries arrives in
    // a few dozen pieces rather than hundreds.
    curl_easy_setopt(handle.get(), CURLOPT_BUFFERSIZE, manifestBufferBytes);
    update.setRateText(QString());
    apply();
    startRate();
    const CURLcode rc = curl_easy_perform(handle.get());
    curl_easy_reset(handle.get());
    if (rc == CURLE_OK && !manifestTooLarge) {
        if (manifestShownLength != manifest.size()) {
            showManifestProgress(*this);
        }
        return {};
    }
    Failure failed{manifestTooLarge ? FailureKind::ListTooLarge : FailureKind::ListDownload};
    failed.address = QString::fromStdString(requestAddress);
    if (manifestTooLarge) {
        failed.limitBytes = context.maxManifestBytes;
    } else {
        failed.curlCode = rc;
        failed.curlText =
            QString::fromUtf8(curlError[0] ? curlError.data() : curl_easy_strerror(rc));
    }
    return failed;
}

void UpdateJob::run() {
    handle.reset(curl_easy_init());
    if (!handle) {
        outcome = JobOutcome::ManifestFailed;
        Failure failed{FailureKind::ListDownload};
        failed.reason = QStringLiteral("libcurl could not create a transfer handle");
        fail(failed);
        endOfJob();
        return;
    }
    update.setLabelsVisible(true);
    apply();
    applyButtons(false);

    // A launcher with the operator's key reads only a list signed by it (and not older than the
    // one applied); a refusal counts as a failed fetch of the list.
    Outcome<void> list = fetchManifest();
    if (list) {
        list = checkSignedManifest(*this);
    }
    if (!list) {
        outcome = JobOutcome::ManifestFailed;
        fail(list.failure());
        endOfJob();
        return;
    }
    update.clearStatus().setRateText(QString()).setLabelsVisible(false);
    apply();

    FileSet set;
    File self;
    Outcome<void> read = readManifest(std::move(manifest), set, self, notices(), context.pool.get());
    manifest = std::string();
    if (!read) {
        outcome = JobOutcome::ManifestRejected;
        Failure rejected = read.failure();
        rejected.address = settings.address + QStringLiteral("files.xml");
        fail(rejected, false);
        endOfJob();
        return;
    }

    if (!self.path.isEmpty()) {
        if (context.replaceSelf) {
            const Outcome<SelfUpdate> result = updateSelf(*this, self);
            if (!result) {
                outcome = JobOutcome::SelfFailed;
                fail(result.failure());
                endOfJob();
                return;
            }
            if (result.value() == SelfUpdate::Replacing) {
                outcome = JobOutcome::SelfReplaced;
                return;
            }
        } else if (context.selfEntryNotice) {
            context.handoff->synchronize([&] { context.selfEntryNotice(self); });
        }
    }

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
    folder.removeLeftovers(folders, &folderListing, context.pool.get());

    const double stamp = storedStamp ? *storedStamp : 0.0;
    const int mode = (settings.fullCheck || stamp == 0.0) ? 0 : 1;
    runCheck(*this, plan, mode, stamp);
    orderForFetch(plan);
    const std::optional<double> newest = newestTimestamp(plan);

    if (const Outcome<void> fetched = fetchPlan(*this, plan); !fetched) {
        outcome = JobOutcome::FetchFailed;
        fail(fetched.failure());
        context.process->exitProcess(0);
        return;
    }
    outcome = JobOutcome::Updated;
    // A file whose content failed its digest is checked again next time: the stamp stays.
    if (newest && newest > stamp && receiver.hashMismatches() == 0 && storedStamp) {
        writeStoredStamp(context.gameFolder, settings.gameExe, *newest);
        *storedStamp = *newest;
    }
    endOfJob();
}

void UpdateJob::endOfJob() {
    handle.reset();
    update.setLabelsVisible(false)
        .setFileMax(1)
        .setFilePosition(1)
        .setTotalMax(1)
        .setTotalPosition(1)
        .setTransferText(QString())
        .setRateText(QString());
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
    } catch (const std::exception& error) {
        outcome = JobOutcome::Exception;
        Failure unexpected{FailureKind::Unexpected};
        unexpected.reason = QString::fromUtf8(error.what());
        fail(unexpected, false);
    }
}

}  // namespace quarnel
