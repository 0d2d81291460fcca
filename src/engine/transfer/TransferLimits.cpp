/*
 * Works out the speed limits of one game-file transfer from the settings and puts them on its
 * handle. gameFileLimits only computes; applyLimits sets the options and reports them.
 */
#include "engine/transfer/TransferLimits.h"

#include <algorithm>

#include "engine/transfer/TransferSettings.h"

namespace quarnel {

TransferLimits gameFileLimits(const TransferSettings& context, int connections) {
    TransferLimits limits;
    if (context.maxReceiveRate > 0) {
        // A cap of 1000000 over 4 connections gives 250000 each. A cap of 3 would divide to 0,
        // which libcurl reads as unlimited, hence the minimum of 1.
        limits.maxRecvSpeed =
            std::max<std::int64_t>(1, context.maxReceiveRate / std::max(1, connections));
    }
    limits.lowSpeedLimit = static_cast<long>(std::max<std::int64_t>(1, context.trickleFloor));
    limits.lowSpeedTime = static_cast<long>(context.stallTimeout.count());
    return limits;
}

void applyLimits(CURL* handle, const TransferLimits& limits, const TransferSettings& context) {
    curl_easy_setopt(handle, CURLOPT_MAX_RECV_SPEED_LARGE,
                     static_cast<curl_off_t>(limits.maxRecvSpeed));
    // Replaces the floor of 1 byte a second from prepareTransfer, which would undo this if called
    // later.
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedLimit);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME, limits.lowSpeedTime);
    if (context.limitsApplied) {
        context.limitsApplied(limits);
    }
}

}  // namespace quarnel
