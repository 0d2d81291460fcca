#pragma once

#include <curl/curl.h>
#include <cstdint>

namespace quarnel {

struct TransferSettings;

// What a game-file transfer asks of libcurl beyond prepareTransfer: the player's bandwidth cap
// (CURLOPT_MAX_RECV_SPEED_LARGE, 0 for none) and the floor under which a request counts as
// stalled (CURLOPT_LOW_SPEED_LIMIT bytes a second, averaged over CURLOPT_LOW_SPEED_TIME seconds:
// a server that trickles bytes just fast enough never to be silent still fails, as a stall).
// Silence itself is judged from the last byte by the request pipe (RequestPipe::endSilence),
// which ends a silent answer before this average, slowed by the bytes before the silence, does.
struct TransferLimits {
    std::int64_t maxRecvSpeed = 0;
    long lowSpeedLimit = 1;
    long lowSpeedTime = 60;

    bool operator==(const TransferLimits&) const = default;
};

// The limits of one of `connections` game-file transfers running at once: the cap is shared
// among them (each gets its part, at least 1 byte a second), so their sum stays under it.
TransferLimits gameFileLimits(const TransferSettings& context, int connections = 1);

// Sets `limits` on `handle` (after prepareTransfer) and tells the context's `limitsApplied`, if
// any.
void applyLimits(CURL* handle, const TransferLimits& limits, const TransferSettings& context);

}  // namespace quarnel
