#include "engine/job/fetchPatches.h"

#include <algorithm>
#include <vector>

#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/fetchPatchList.h"
#include "engine/patch/PatchApplier.h"
#include "engine/ports/Handoff.h"
#include "engine/transfer/CallbackGuard.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

struct PatchDownload {
    PatchApplier* applier = nullptr;
    JobTransfer* transfer = nullptr;
    std::int64_t received = 0;
    std::int64_t size = 0;  // as the list gives it: no more is taken
    bool tooLong = false;
    bool refused = false;
    CallbackGuard guard;
};

std::size_t onPatchData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& download = *static_cast<PatchDownload*>(user);
    const std::size_t n = size * count;
    return download.guard.run([&]() -> std::size_t {
        if (download.received + static_cast<std::int64_t>(n) > download.size) {
            download.tooLong = true;
            return 0;
        }
        download.received += static_cast<std::int64_t>(n);
        download.transfer->receiver.countReceived(static_cast<std::int64_t>(n));
        if (!download.applier->feed(data, n)) {
            download.refused = true;
            return 0;
        }
        download.transfer->fileProgress(download.received);
        return n;
    });
}

void tell(const StepInput& in, const File& entry, const QString& reason) {
    if (in.context.patchNotice) {
        in.context.handoff->synchronize([&] { in.context.patchNotice(entry.path, reason); });
    }
}

// Fetches and applies one patch; the reason in `why` when the entry is not in place.
bool patchOne(const StepInput& in, const File& entry, const PatchOffer& offer, bool firstOfStep,
              PatchDownload& download, QString& why) {
    PatchApplier applier(in.folder);
    if (!applier.begin(entry)) {
        why = applier.why();
        return false;
    }
    in.ports.update()
        .setStatus(StatusLine::downloading(entry.path))
        .setFilePosition(0)
        .setFileMax(offer.size);
    if (firstOfStep) {
        in.ports.update().setLabelsVisible(true).clearRate();
        in.transfer.startRate();  // the patch list's request is not the patches' rate
    }
    in.ports.apply();

    JobTransfer& transfer = in.transfer;
    curl_easy_reset(transfer.handle.get());
    download.applier = &applier;
    download.transfer = &transfer;
    download.size = offer.size;
    transfer.requestAddress = in.settings.address.toUtf8().toStdString() + offer.url;
    prepareTransfer(transfer.handle.get(), transfer.requestAddress, &onPatchData, &download,
                    in.context, transfer.curlError.data());
    applyLimits(transfer.handle.get(), gameFileLimits(in.context), in.context);
    watchStop(transfer.handle.get(), in.context);
    const CURLcode rc = transfer.pipe.perform(transfer.handle.get());
    const long refused = refusedStatus(transfer.handle.get(), rc);
    curl_easy_reset(transfer.handle.get());
    download.guard.rethrow();  // what a callback threw, now that libcurl is out of the way
    const QString address = QString::fromStdString(transfer.requestAddress);
    if (refused != 0) {
        why = QStringLiteral("%1: %2").arg(address, httpStatusText(refused));
    } else if (download.tooLong) {
        why = QStringLiteral("%1: longer than the %2 bytes the list gives")
                  .arg(address)
                  .arg(offer.size);
    } else if (download.refused) {
        why = applier.why();
    } else if (rc != CURLE_OK) {
        why = QStringLiteral("%1: %2").arg(address, transfer.curlText(rc));
    } else if (download.received != offer.size) {
        why = QStringLiteral("%1: %2 bytes, not the %3 the list gives")
                  .arg(address)
                  .arg(download.received)
                  .arg(offer.size);
    } else if (applier.finish()) {
        return true;
    } else {
        why = applier.why();
    }
    applier.abandon();
    return false;
}

}  // namespace

std::size_t fetchPatches(const StepInput& in, PlanList& plan) {
    if (!in.context.usePatches || std::none_of(plan.begin(), plan.end(), [](const File& e) {
            return e.presentHash && e.length >= 0;
        })) {
        return 0;  // no request at all
    }
    QString why;
    const PatchList list = fetchPatchList(in, why);
    if (!why.isEmpty()) {
        tell(in, File{}, why);  // no path: the list itself
    }
    std::vector<const PatchOffer*> offers(plan.size(), nullptr);
    bool any = false;
    for (std::size_t i = 0; i < plan.size() && !list.empty(); ++i) {
        const File& entry = plan[i];
        if (!entry.presentHash || entry.length < 0 || entry.once) {
            continue;
        }
        const PatchOffer* offer = list.find(entry.path, *entry.presentHash, entry.hash);
        if (offer && offer->size < entry.size) {
            offers[i] = offer;
            in.transfer.bytesToFetch -= entry.size - offer->size;
            any = true;
        }
    }
    if (!any) {
        return 0;
    }
    in.ports.update().setTotalMax(in.transfer.bytesToFetch);
    in.ports.apply();

    std::vector<char> placed(plan.size(), 0);
    bool first = true;
    for (std::size_t i = 0; i < plan.size() && !in.context.stopRequested(); ++i) {
        if (!offers[i]) {
            continue;
        }
        const File& entry = plan[i];
        PatchDownload download;
        QString reason;
        if (patchOne(in, entry, *offers[i], first, download, reason)) {
            placed[i] = 1;
            ++in.transfer.patchedFiles;
            in.transfer.patchSavedBytes += entry.size - download.received;
        } else {
            // The whole download takes the place of what the patch would still have brought.
            in.transfer.bytesToFetch += entry.size - (offers[i]->size - download.received);
            in.ports.update().setTotalMax(in.transfer.bytesToFetch);
            in.ports.apply();
            if (!in.context.stopRequested()) {
                tell(in, entry, reason);
            }
        }
        first = false;
    }
    // The entries in place go first, so that the receiver's position counts them as fetched.
    std::vector<File> done;
    std::vector<File> rest;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        (placed[i] ? done : rest).push_back(std::move(plan[i]));
    }
    const std::size_t count = done.size();
    plan = std::move(done);
    plan.insert(plan.end(), std::make_move_iterator(rest.begin()),
                std::make_move_iterator(rest.end()));
    return count;
}

}  // namespace quarnel
