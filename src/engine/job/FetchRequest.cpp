#include "engine/job/FetchRequest.h"

#include <algorithm>
#include <new>

#include "engine/bzip2/bzCompress.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/PackRuns.h"
#include "engine/job/fetchPlan.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"
#include "engine/zstd/ZstdChoice.h"

namespace quarnel {

namespace {

// What is read of a held answer before its turn, at most: about a third of a second at
// 100 Mbit/s, the time the receiver may take to finish a large file or a batch after its last
// byte on a busy machine. Memory: the fetch's other buffers stay under 60 MiB.
constexpr std::size_t readAheadBytes = 4u << 20;

}  // namespace

void prepareSingle(const StepInput& in, const PlanList& plan, std::size_t index, bool resumable,
                   CURL* handle, FetchRequest& request, const TooLongWarning& warn) {
    const File& entry = plan[index];
    request.single = true;
    request.first = index;
    request.end = index + 1;
    // Its content-named copy where the list announces them, else its own name.
    const QString copy = in.transfer.contentCopies.name(entry);
    request.address = copy.isEmpty() ? singleRequestAddress(in.transfer.mirrors.base(), entry.path,
                                                            warn, fetchSuffix(entry))
                                     : (in.transfer.mirrors.base() + copy).toUtf8().toStdString();
    curl_easy_reset(handle);
    prepareTransfer(handle, request.address, &onFileData, &in.transfer, in.context,
                    request.error.data());
    const auto addHeader = [&request](const std::string& line) {
        curl_slist* const longer = curl_slist_append(request.header.get(), line.c_str());
        if (!longer) {
            throw std::bad_alloc();
        }
        static_cast<void>(request.header.release());
        request.header.reset(longer);
    };
    if (in.transfer.pastCaches) {
        // A cache that kept an older file under this name is asked to fetch it anew (Pragma for
        // caches that know only HTTP/1.0).
        addHeader("Cache-Control: no-cache");
        addHeader("Pragma: no-cache");
    }
    if (resumable) {
        // What an earlier attempt kept is asked the rest of, if the file is still the same.
        request.kept = ResumeRecord::forEntry(in.folder, entry, request.address);
        if (request.kept) {
            const std::string range = std::to_string(request.kept->at.bit / 8) + "-";
            const std::string& validator =
                request.kept->etag.empty() ? request.kept->modified : request.kept->etag;
            addHeader("If-Range: " + validator);
            curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
        }
        ResponseHeaders::collect(handle, &request.headers);
    }
    if (request.header) {
        curl_easy_setopt(handle, CURLOPT_HTTPHEADER, request.header.get());
    }
}

void prepareBatch(const StepInput& in, const PlanList& plan, std::size_t first, std::size_t end,
                  CURL* handle, FetchRequest& request, const TooLongWarning& warn) {
    request.single = false;
    request.first = first;
    request.end = end;
    request.address = in.transfer.mirrors.base().toUtf8().toStdString() + "download.php";
    const QByteArray list = batchList(plan, first, end, warn);
    curl_easy_reset(handle);
    // Blocks no larger than the list needs: as small as with the largest, without setting up (here
    // and in the server's decoder) the memory of blocks it would not fill.
    const int blockSize = static_cast<int>(std::min<qsizetype>(9, list.size() / 100000 + 1));
    request.body = "files=" + escapeBytes(handle, bzCompress(list, blockSize, 0, 0));
    // The names stay those of the .bz2 files: a download.php that knows the field answers the
    // .zst where there is one, one that does not ignores it and answers the .bz2 files (the
    // receiver tells each stream's codec by its first byte).
    if (std::any_of(plan.begin() + static_cast<std::ptrdiff_t>(first),
                    plan.begin() + static_cast<std::ptrdiff_t>(end),
                    [](const File& e) { return e.fetchZstd; })) {
        request.body += "&zstd=1";
    }
    prepareTransfer(handle, request.address, &onFileData, &in.transfer, in.context,
                    request.error.data());
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDS, request.body.c_str());
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE_LARGE,
                     static_cast<curl_off_t>(request.body.size()));
}

std::optional<FetchRequest> nextRequest(const PlanList& plan, const FetchRequest& request,
                                        bool batches) {
    const std::size_t first = request.end;
    if (first >= plan.size()) {
        return std::nullopt;
    }
    FetchRequest next;
    next.single = !batches || plan[first].size > singleFetchThreshold;
    next.first = first;
    next.ramp = next.single ? -1 : nextRamp(request.ramp);
    next.end = next.single ? first + 1 : batchEnd(plan, first, rampedBatchEntries(next.ramp));
    return next;
}

void FetchAhead::send(const StepInput& in, const PlanList& plan, const FetchRequest& current) {
    drop();
    if (!in.context.sendAhead || !in.transfer.pipe.sendsAhead()) {
        return;  // not asked for, or the server serves one connection at a time
    }
    if (in.transfer.mismatchStop.load()) {
        return;  // the job asks whether the list changed before anything more is asked for
    }
    std::optional<FetchRequest> next = nextRequest(plan, current, in.transfer.batchRoute.batches());
    // A large entry after the batches never comes (they are ordered first), and the patches'
    // requests are not this step's.
    if (!next || (next->single && !current.single)) {
        return;
    }
    if (!next->single && anyFromPacks(plan, next->first, in.transfer.packRoute)) {
        return;  // the entries come by Range requests of their packs instead
    }
    if (!handle_) {
        handle_.reset(curl_easy_init());
        if (!handle_) {
            return;  // the request is made in its turn
        }
    }
    bool warns = false;
    const TooLongWarning quiet = [&warns](const QString&) { warns = true; };
    auto request = std::make_unique<FetchRequest>();
    if (next->single) {
        const bool resumable =
            in.transfer.receiver.decodesInBlocks(plan[next->first], in.context.parallelReceive);
        prepareSingle(in, plan, next->first, resumable, handle_.get(), *request, quiet);
    } else {
        prepareBatch(in, plan, next->first, next->end, handle_.get(), *request, quiet);
        request->ramp = next->ramp;
    }
    if (warns) {
        return;
    }
    // Every handle carries the whole cap: only one answer is read at a time.
    applyLimits(handle_.get(), gameFileLimits(in.context), in.context);
    watchStop(handle_.get(), in.context);
    // Without a cap the held answer is read ahead into memory, so the link stays busy while the
    // answer before it is finished; with one only the socket's bounded buffer holds it, so that
    // the two connections together stay near the cap.
    const std::size_t readAhead = in.context.maxReceiveRate > 0 ? 0 : readAheadBytes;
    if (in.transfer.pipe.send(handle_.get(), &onFileData, &in.transfer, readAhead)) {
        sent_ = std::move(request);
    }
}

std::unique_ptr<FetchRequest> FetchAhead::take(bool single, std::size_t first, std::size_t end,
                                               CurlHandle& handle) {
    if (sent_ && !pipe_.holds(handle_.get())) {
        sent_.reset();  // dropped by the pipe: the request is made in its turn
    }
    if (!sent_ || sent_->single != single || sent_->first != first || sent_->end != end) {
        drop();
        return nullptr;
    }
    handle.swap(handle_);
    return std::move(sent_);
}

void FetchAhead::drop() {
    if (sent_) {
        pipe_.withdraw(handle_.get());
        sent_.reset();
    }
}

}  // namespace quarnel
