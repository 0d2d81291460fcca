#include "engine/job/fetchPatches.h"

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/fetchPatchList.h"
#include "engine/patch/PatchApplier.h"
#include "engine/ports/Handoff.h"
#include "engine/transfer/CallbackGuard.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

namespace {

// What a patch's answer is given to: the applier is set in the patch's turn (a request sent
// ahead has its answer held until then).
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

// A patch's GET, prepared on a handle of its own, with what its answer is given to.
struct PatchRequest {
    CurlHandle handle;
    std::size_t index = 0;  // of its entry in the plan
    std::string address;
    std::unique_ptr<PatchDownload> download = std::make_unique<PatchDownload>();
    std::array<char, CURL_ERROR_SIZE> error{};
};

// Prepares the GET of `offer` on `request`'s handle (made when it has none); false without one.
bool preparePatch(const StepInput& in, const PatchOffer& offer, PatchRequest& request) {
    if (!request.handle) {
        request.handle.reset(curl_easy_init());
        if (!request.handle) {
            return false;
        }
    }
    CURL* const handle = request.handle.get();
    curl_easy_reset(handle);
    request.download->transfer = &in.transfer;
    request.download->size = offer.size;
    request.address = in.transfer.mirrors.base().toUtf8().toStdString() + offer.url;
    prepareTransfer(handle, request.address, &onPatchData, request.download.get(), in.context,
                    request.error.data());
    applyLimits(handle, gameFileLimits(in.context), in.context);
    watchStop(handle, in.context);
    return true;
}

// The patches' GETs sent ahead of the one being received (see RequestPipe), in plan order: as
// many as about a round trip of a fast link several times over, so that small patches do not
// each wait for their own.
class PatchesAhead {
  public:
    PatchesAhead(const StepInput& in, const std::vector<const PatchOffer*>& offers)
        : in_(in), offers_(offers) {}
    ~PatchesAhead() {
        for (PatchRequest& r : sent_) {
            in_.transfer.pipe.withdraw(r.handle.get());
        }
    }
    PatchesAhead(const PatchesAhead&) = delete;
    PatchesAhead& operator=(const PatchesAhead&) = delete;

    // Sends the patches after entry `after` until enough are under way.
    void send(std::size_t after) {
        if (!in_.context.sendAhead || !in_.transfer.pipe.sendsAhead() ||
            in_.context.maxReceiveRate > 0) {
            return;  // under a cap the patches come one by one, as the cap's pace
        }
        std::int64_t bytes = 0;
        for (const PatchRequest& r : sent_) {
            bytes += offers_[r.index]->size;
        }
        std::size_t next = sent_.empty() ? after + 1 : sent_.back().index + 1;
        for (; next < offers_.size() && sent_.size() < mostAhead && bytes < bytesAhead; ++next) {
            if (!offers_[next]) {
                continue;
            }
            PatchRequest request;
            request.index = next;
            if (!preparePatch(in_, *offers_[next], request) ||
                !in_.transfer.pipe.send(request.handle.get(), &onPatchData, request.download.get(),
                                        readAhead)) {
                return;  // made in its turn
            }
            bytes += offers_[next]->size;
            sent_.push_back(std::move(request));
        }
    }
    // The request sent for entry `index`, if it is the first sent; else none, and every request
    // sent is withdrawn.
    std::optional<PatchRequest> take(std::size_t index) {
        if (sent_.empty()) {
            return std::nullopt;
        }
        if (sent_.front().index != index || !in_.transfer.pipe.holds(sent_.front().handle.get())) {
            for (PatchRequest& r : sent_) {
                in_.transfer.pipe.withdraw(r.handle.get());
            }
            sent_.clear();
            return std::nullopt;
        }
        PatchRequest request = std::move(sent_.front());
        sent_.pop_front();
        return request;
    }

  private:
    static constexpr std::size_t mostAhead = 64;
    static constexpr std::int64_t bytesAhead = 2 << 20;
    static constexpr std::size_t readAhead = 4u << 20;
    const StepInput& in_;
    const std::vector<const PatchOffer*>& offers_;
    std::deque<PatchRequest> sent_;
};

// Fetches and applies one patch (its GET prepared on `request`); the reason in `why` when the
// entry is not in place. Near the end of its answer the patches after it are sent ahead.
bool patchOne(const StepInput& in, const File& entry, const PatchOffer& offer, bool firstOfStep,
              PatchRequest& request, PatchesAhead& ahead, QString& why) {
    PatchApplier applier(in.folder);
    if (!applier.begin(entry)) {
        in.transfer.pipe.withdraw(request.handle.get());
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
    PatchDownload& download = *request.download;
    download.applier = &applier;
    transfer.requestAddress = request.address;
    CURL* const handle = request.handle.get();
    const CURLcode rc = transfer.pipe.run(handle, &onPatchData, &download, offer.size,
                                          [&] { ahead.send(request.index); });
    transfer.curlError = request.error;
    const long refused = refusedStatus(handle, rc);
    curl_easy_reset(handle);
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
        in.transfer.smallAhead.reset();  // a patch list sent ahead is not read
        return 0;                        // no request at all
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
    PatchesAhead ahead(in, offers);
    for (std::size_t i = 0; i < plan.size() && !in.context.stopRequested(); ++i) {
        if (!offers[i]) {
            continue;
        }
        const File& entry = plan[i];
        std::optional<PatchRequest> sent = ahead.take(i);
        PatchRequest request;
        if (sent) {
            request = std::move(*sent);
        } else {
            // The job's handle, so that the first patch goes over the connection the list came
            // by.
            request.index = i;
            request.handle = std::move(in.transfer.handle);
            const bool prepared = preparePatch(in, *offers[i], request);
            if (!prepared) {
                in.transfer.handle = std::move(request.handle);
                tell(in, entry, in.transfer.curlText(CURLE_FAILED_INIT));
                continue;
            }
        }
        QString reason;
        const bool patched = patchOne(in, entry, *offers[i], first, request, ahead, reason);
        const PatchDownload& download = *request.download;
        if (!in.transfer.handle) {
            // Kept for the requests after, without this patch's options (its buffers end here).
            in.transfer.handle = std::move(request.handle);
            if (in.transfer.handle) {
                curl_easy_reset(in.transfer.handle.get());
            }
        }
        if (patched) {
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
