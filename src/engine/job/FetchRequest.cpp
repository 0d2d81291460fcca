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
// Requests sent ahead at most, and the bytes their answers bring together (the entries' listed
// sizes), beyond which no more is sent: about a round trip of a fast link over a long one
// (100 Mbit/s over 40 ms is 500 KB) several times over, so that small files' answers keep it full
// while the receiver takes them one by one. A batch or a large file alone passes it.
constexpr std::size_t mostAhead = 1024;
constexpr std::int64_t bytesAhead = 2 << 20;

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
    if (!in.context.sendAhead || !in.transfer.pipe.sendsAhead()) {
        drop();
        return;  // not asked for, or the server serves one connection at a time
    }
    // Under a cap one at a time: the cap, not the round trip, sets the pace, and every held
    // answer's socket holds bytes beyond it.
    const std::size_t most = in.context.maxReceiveRate > 0 ? 1 : mostAhead;
    std::int64_t bytes = 0;
    for (const Sent& s : sent_) {
        for (std::size_t k = s.request->first; k < s.request->end; ++k) {
            bytes += plan[k].size;
        }
    }
    while (sent_.size() < most && bytes < bytesAhead) {
        if (in.transfer.mismatchStop.load()) {
            return;  // the job asks whether the list changed before anything more is asked for
        }
        const FetchRequest& last = sent_.empty() ? current : *sent_.back().request;
        std::optional<FetchRequest> next =
            nextRequest(plan, last, in.transfer.batchRoute.batches());
        // A large entry after the batches never comes (they are ordered first), and the
        // patches' requests are not this step's.
        if (!next || (next->single && !last.single)) {
            return;
        }
        if (!next->single && !sent_.empty()) {
            return;  // one batch ahead keeps the link busy; more would hold more of the server
        }
        if (next->single ? in.transfer.packRoute.uses(plan[next->first])
                         : anyFromPacks(plan, next->first, in.transfer.packRoute)) {
            return;  // the entries come by Range requests of their packs instead
        }
        CurlHandle handle;
        if (!spare_.empty()) {
            handle = std::move(spare_.back());
            spare_.pop_back();
        } else {
            handle.reset(curl_easy_init());
            if (!handle) {
                return;  // the request is made in its turn
            }
        }
        bool warns = false;
        const TooLongWarning quiet = [&warns](const QString&) { warns = true; };
        auto request = std::make_unique<FetchRequest>();
        if (next->single) {
            const bool resumable =
                in.transfer.receiver.decodesInBlocks(plan[next->first], in.context.parallelReceive);
            prepareSingle(in, plan, next->first, resumable, handle.get(), *request, quiet);
        } else {
            prepareBatch(in, plan, next->first, next->end, handle.get(), *request, quiet);
            request->ramp = next->ramp;
        }
        if (warns) {
            spare_.push_back(std::move(handle));
            return;
        }
        // Every handle carries the whole cap: only one answer is read at a time.
        applyLimits(handle.get(), gameFileLimits(in.context), in.context);
        watchStop(handle.get(), in.context);
        // Without a cap the held answer is read ahead into memory, so the link stays busy while
        // the answer before it is finished; with one only the socket's bounded buffer holds it,
        // so that the connections together stay near the cap.
        const std::size_t readAhead = in.context.maxReceiveRate > 0 ? 0 : readAheadBytes;
        if (!in.transfer.pipe.send(handle.get(), &onFileData, &in.transfer, readAhead)) {
            spare_.push_back(std::move(handle));
            return;
        }
        for (std::size_t k = request->first; k < request->end; ++k) {
            bytes += plan[k].size;
        }
        sent_.push_back(Sent{std::move(handle), std::move(request)});
    }
}

std::unique_ptr<FetchRequest> FetchAhead::take(bool single, std::size_t first, std::size_t end,
                                               CurlHandle& handle) {
    if (sent_.empty()) {
        return nullptr;
    }
    Sent& front = sent_.front();
    if (end <= front.request->first && pipe_.holds(front.handle.get())) {
        return nullptr;  // made before them (an entry fetched alone again): they still follow
    }
    // One the pipe dropped (the server serves one connection at a time) is made in its turn.
    if (!pipe_.holds(front.handle.get()) || front.request->single != single ||
        front.request->first != first || front.request->end != end) {
        drop();
        return nullptr;
    }
    handle.swap(front.handle);
    std::unique_ptr<FetchRequest> request = std::move(front.request);
    if (front.handle) {
        spare_.push_back(std::move(front.handle));
    }
    sent_.pop_front();
    return request;
}

void FetchAhead::drop() {
    // The last first: a connection freed by one is not handed to another about to be withdrawn.
    while (!sent_.empty()) {
        pipe_.withdraw(sent_.back().handle.get());
        spare_.push_back(std::move(sent_.back().handle));
        sent_.pop_back();
    }
}

}  // namespace quarnel
