#include "engine/job/fetchGets.h"

#include "engine/job/FetchRequest.h"
#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/job/keepRecord.h"
#include "engine/transfer/CacheAnswer.h"
#include "engine/transfer/HttpStatus.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/TransferLimits.h"
#include "engine/transfer/watchStop.h"

namespace quarnel {

RequestEnd fetchGets(const StepInput& in, PlanList& plan, FetchAhead& ahead, std::size_t first,
                     std::size_t end, bool parallel) {
    JobTransfer& transfer = in.transfer;
    const TooLongWarning warn = [&in](const QString& text) {
        Failure warning{FailureKind::TooLong};
        warning.reason = text;
        in.ports.report(warning);
    };
    transfer.receiver.begin(&plan, first, end, QString(), parallel);
    CURLcode rc = CURLE_OK;
    long refused = 0;
    for (std::size_t k = first; k < end && rc == CURLE_OK && refused == 0; ++k) {
        std::unique_ptr<FetchRequest> request = ahead.take(true, k, k + 1, transfer.handle);
        CURL* const handle = transfer.handle.get();
        if (!request) {
            request = std::make_unique<FetchRequest>();
            prepareSingle(in, plan, k, false, handle, *request, warn);
            applyLimits(handle, gameFileLimits(in.context), in.context);
            watchStop(handle, in.context);
        }
        transfer.requestAddress = request->address;
        rc = transfer.pipe.run(handle, &onFileData, &transfer, plan[k].size,
                               [&] { ahead.send(in, plan, *request); });
        transfer.curlError = request->error;
        if (answerPassedCache(handle)) {
            transfer.passedCache.insert(diskPathOf(plan[k].path));  // asked past it on a mismatch
        }
        refused = refusedStatus(handle, rc);
        curl_easy_reset(handle);
    }
    const QString curlText = rc != CURLE_OK ? transfer.curlText(rc) : QString();
    return transfer.receiver.finish(rc, refused, curlText);
}

}  // namespace quarnel
