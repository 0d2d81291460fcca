/*
 * Fetches the plan entries that lie in packs, one Range GET per run of entries, all on the job's
 * own curl handle. The index `i` marks the first entry not yet fetched and `limit` the end of the
 * pack entries. Each pass cuts a run at `i`, points the receiver at it, runs the request and lets
 * its ending choose between moving `i`, asking again and returning a failure. Leaving the loop
 * without a failure hands the receiver back at `i`, where batchPhase goes on.
 */
#include "engine/job/fetchPackRuns.h"

#include "engine/job/FetchRequest.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/PackRuns.h"
#include "engine/job/fetchPlan.h"
#include "engine/job/runFetchRequest.h"
#include "engine/transfer/BusyAnswer.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"
#include "engine/zstd/ZstdChoice.h"

namespace quarnel {

namespace {

// Takes the address from the transfer, so `requestAddress` must already be that of the request
// that failed.
Failure packFailure(const StepInput& in, const QString& path) {
    Failure failure{FailureKind::BatchDownload};
    failure.address = QString::fromStdString(in.transfer.requestAddress);
    failure.path = path;
    return failure;
}

// Prepares the job's handle for the Range GET of `run`, whose answer goes to `answer`.
void prepareRun(const StepInput& in, const PlanList& plan, std::size_t first, const PackRun& run,
                FetchRequest& request, PackAnswer& answer) {
    CURL* const handle = in.transfer.handle.get();
    request.single = false;
    request.first = first;
    request.end = run.end;
    request.address = singleRequestAddress(in.transfer.mirrors.base(), plan[first].pack, {}, "");
    // Clears the options of the request before, so it has to come ahead of every option set below;
    // open connections survive it.
    curl_easy_reset(handle);
    prepareTransfer(handle, request.address, &onPackData, &answer, in.context,
                    request.error.data());
    // Both ends are inclusive: firstByte 100 and lastByte 299 give "100-299", which is 200 bytes,
    // the count fetchPackRuns expects. libcurl copies the string, so a local is enough.
    const std::string range = std::to_string(run.firstByte) + "-" + std::to_string(run.lastByte);
    curl_easy_setopt(handle, CURLOPT_RANGE, range.c_str());
    ResponseHeaders::collect(handle, &answer.headers);
    applyLimits(handle, gameFileLimits(in.context), in.context);
    watchStop(handle, in.context);
}

}  // namespace

Outcome<void> fetchPackRuns(const StepInput& in, PlanList& plan, FetchAhead& ahead) {
    using Ending = RequestEnd::Ending;
    PackRoute& route = in.transfer.packRoute;
    std::size_t i = in.transfer.receiver.current();
    std::size_t limit = orderByPack(plan, i, route);
    if (i >= limit) {
        return {};
    }
    ahead.drop();  // a batch or a GET sent ahead is not what comes next
    // Packs hold the bzip2 streams: an entry that would have come as its .zst comes from its pack.
    bool resized = false;
    for (std::size_t k = i; k < limit; ++k) {
        if (plan[k].fetchZstd) {
            // With a zstdSize of 900 and a size of 700 the total grows by 200.
            in.transfer.bytesToFetch += plan[k].zstdSize - plan[k].size;
            fallBackToBzip2(plan[k]);
            resized = true;
        }
    }
    if (resized) {
        in.ports.update().setTotalMax(in.transfer.bytesToFetch);
        in.ports.apply();
    }
    if (!in.transfer.handle) {
        in.transfer.handle.reset(curl_easy_init());
        if (!in.transfer.handle) {
            return Failure::noTransferHandle(FailureKind::BatchDownload, plan[i].path);
        }
    }
    // Declared outside the loop, as are the two below, so that retries are remembered from one run
    // to the next.
    RetryRule broken;  // dropped connections, stalls and busy answers
    QString retryPath;
    bool retried = false;
    bool parallel = in.context.parallelReceive;
    while (i < limit) {
        if (in.transfer.mismatchStop.load()) {
            break;
        }
        const PackRun run = packRunAt(plan, i, limit);
        FetchRequest request;
        PackAnswer answer;
        answer.transfer = &in.transfer;
        answer.run = &run;
        answer.handle = in.transfer.handle.get();
        prepareRun(in, plan, i, run, request, answer);
        in.transfer.requestAddress = request.address;
        in.transfer.receiver.begin(&plan, i, run.end, QString(), parallel);
        // The empty NearEnd sends nothing ahead while this answer ends.
        const RequestEnd ended =
            runFetchRequest(in, request, &onPackData, &answer, run.lastByte - run.firstByte + 1,
                            true, RequestPipe::NearEnd());
        if (answer.notTheRange) {
            // The host serves whole files only: the rest comes by the other ways.
            route.ignoreRanges();
            break;
        }
        const std::size_t at = ended.at;
        // `at` can equal `run.end` when the trouble came after the last entry: for a run of
        // entries 5 to 7 and `at` 8, entry 7 is named.
        const QString& atPath = plan[at < run.end ? at : run.end - 1].path;
        // A `continue` here starts the next pass of the loop; a `break` leaves only the switch and
        // goes on to the failure handling below it.
        switch (ended.ending) {
            case Ending::Complete:
                i = run.end;
                continue;
            case Ending::AskRest:
                parallel = parallel && !ended.sequentially;
                i = at;
                continue;
            case Ending::ServerAnswer:
                if (BusyAnswer::busy(ended.httpStatus)) {
                    // Another mirror is tried first, without a wait. `i` stays, and prepareRun
                    // reads the mirror's base again, so the same run goes to the new address.
                    if (in.transfer.mirrors.next() ||
                        retryTold(in, broken, CURLE_OK, ended.retryAfter)) {
                        continue;
                    }
                } else if (PackRoute::packGone(ended.httpStatus)) {
                    // This pack is not as the list says: its entries go behind, to their files.
                    route.markBroken(plan[i].pack);
                    // `i` stays while the entries from it on are reordered, so another pack's
                    // entry may now stand there; with none left the loop ends.
                    limit = orderByPack(plan, i, route);
                    continue;
                }
                break;
            case Ending::BrokeOff:
            case Ending::Failed:
                break;
        }
        // Tested before the retries, so that a stopped job does not ask again.
        if (in.context.stopRequested()) {
            return packFailure(in, atPath);
        }
        if (at > i) {
            broken.progressed();
        }
        Failure failure = packFailure(in, atPath);
        if (ended.ending == Ending::Failed) {
            failure.stopHere(*ended.failure, atPath);
            return failure;
        }
        if (ended.httpStatus != 0) {
            failure.httpStatus = ended.httpStatus;
            failure.serverText = httpStatusText(ended.httpStatus);
            return failure;
        }
        // A BrokeOff without a curl code is an answer that ended early, which takes the
        // once-per-entry retry further down instead.
        const bool brokeOff = ended.ending == Ending::BrokeOff && ended.curlCode != 0;
        if (brokeOff && at < run.end && MirrorList::leaves(ended.curlCode, 0) &&
            in.transfer.mirrors.next()) {
            i = at;
            continue;
        }
        if (brokeOff && RetryRule::retryable(static_cast<CURLcode>(ended.curlCode)) &&
            at < run.end && retryTold(in, broken, static_cast<CURLcode>(ended.curlCode))) {
            i = at;
            continue;
        }
        // An early end or bytes that are not bzip2 are asked for again from where they came,
        // once per entry.
        if (!brokeOff && at < run.end && (!retried || plan[at].path != retryPath)) {
            retried = true;
            retryPath = plan[at].path;
            i = at;
            continue;
        }
        if (brokeOff) {
            failure.curlCode = ended.curlCode;
            failure.curlText = ended.curlText;
        } else if (ended.ending == Ending::BrokeOff) {
            failure.endedEarly = true;
        } else {
            failure.serverText = ended.serverText;
        }
        return failure;
    }
    in.transfer.receiver.begin(&plan, i, plan.size());
    return {};
}

}  // namespace quarnel
