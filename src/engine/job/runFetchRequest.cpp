#include "engine/job/runFetchRequest.h"

#include "engine/job/JobPorts.h"
#include "engine/job/JobTransfer.h"
#include "engine/ports/Handoff.h"
#include "engine/ports/TextId.h"
#include "engine/transfer/BusyAnswer.h"
#include "engine/transfer/HttpStatus.h"

namespace quarnel {

RequestEnd runFetchRequest(const StepInput& in, const FetchRequest& request, WriteCallback write,
                           void* data, std::int64_t expected, bool single,
                           const RequestPipe::NearEnd& nearEnd,
                           const std::function<void(CURL*)>& transferred) {
    CURL* const handle = in.transfer.handle.get();
    const CURLcode rc = in.transfer.pipe.run(handle, write, data, expected, nearEnd);
    in.transfer.curlError = request.error;
    if (transferred) {
        transferred(handle);
    }
    const long refused = refusedStatus(handle, rc);
    std::optional<std::chrono::seconds> retryAfter;
    if (BusyAnswer::busy(refused)) {
        retryAfter = BusyAnswer::retryAfter(handle);
    }
    const QString curlText = rc != CURLE_OK ? in.transfer.curlText(rc) : QString();
    if (single) {
        // The handle forgets the range, the headers and `headers`, which end with this attempt.
        curl_easy_reset(handle);
    }
    RequestEnd ended = in.transfer.receiver.finish(rc, refused, curlText);
    ended.retryAfter = retryAfter;
    return ended;
}

bool retryTold(const StepInput& in, RetryRule& rule, CURLcode rc,
               std::optional<std::optional<std::chrono::seconds>> busy) {
    const StatusLine before = in.ports.shownStatus();
    bool told = false;
    const auto notice = [&](std::chrono::milliseconds pause, int attempt, int attempts) {
        told = true;
        const auto seconds = std::chrono::ceil<std::chrono::seconds>(pause).count();
        in.ports.update().setStatus(busy ? StatusLine::retryingBusy(seconds, attempt, attempts)
                                         : StatusLine::retrying(rc == CURLE_OPERATION_TIMEDOUT,
                                                                seconds, attempt, attempts));
        in.ports.apply();
    };
    const bool again = rule.again(in.context, notice,
                                  busy ? BusyAnswer::pause(*busy) : std::chrono::milliseconds(0));
    if (told) {
        in.ports.update().setStatus(before);
        in.ports.apply();
    }
    return again;
}

}  // namespace quarnel
