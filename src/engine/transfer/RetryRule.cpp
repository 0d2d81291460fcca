/*
 * Decides whether a broken request is made again and does the waiting in between. again() never
 * sees the result code, so a caller asks retryable first; it then counts the retry, announces it,
 * pauses and looks at the stop flag once more. The count falls back only through progressed().
 */
#include "engine/transfer/RetryRule.h"

#include <algorithm>
#include <thread>

#include "engine/transfer/TransferSettings.h"

namespace quarnel {

bool RetryRule::retryable(CURLcode rc) {
    switch (rc) {
        case CURLE_PARTIAL_FILE:        // closed before the announced length
        case CURLE_RECV_ERROR:          // reset
        case CURLE_SEND_ERROR:          // reset while the request went out
        case CURLE_GOT_NOTHING:         // closed before any answer
        case CURLE_OPERATION_TIMEDOUT:  // the no-data time-out or the trickle floor
            return true;
        default:
            return false;
    }
}

std::chrono::milliseconds RetryRule::pauseBefore(int retry) {
    // Retry 1 shifts by 0 for 1 s, retry 3 by 2 for 4 s; the clamp stops the doubling at 1024 s
    // and keeps the shift from going negative.
    return std::chrono::milliseconds(1000) * (1 << std::clamp(retry - 1, 0, 10));
}

bool RetryRule::again(const TransferSettings& context, const Notice& notice) {
    if (retries_ >= maxRetries || context.stopRequested()) {
        return false;
    }
    ++retries_;
    const std::chrono::milliseconds pause = pauseBefore(retries_);
    if (notice) {
        // The first retry reports 1 s, try 2 of 4.
        notice(pause, retries_ + 1, maxRetries + 1);
    }
    if (context.retryPause) {
        context.retryPause(pause);
    } else {
        waitUnlessStopped(context, pause);
    }
    return !context.stopRequested();
}

void waitUnlessStopped(const TransferSettings& context, std::chrono::milliseconds pause) {
    const auto until = std::chrono::steady_clock::now() + pause;
    while (!context.stopRequested()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) {
            return;
        }
        // The shorter of the two keeps the last sleep from overshooting: 120 ms is slept as about
        // 50, 50 and 20.
        std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
            until - now, std::chrono::milliseconds(50)));
    }
}

}  // namespace quarnel
