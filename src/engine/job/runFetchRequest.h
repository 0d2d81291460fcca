#pragma once

#include <curl/curl.h>
#include <cstdint>
#include <functional>
#include <optional>

#include "engine/job/FetchRequest.h"
#include "engine/job/StepInput.h"
#include "engine/transfer/RequestEnd.h"
#include "engine/transfer/RequestPipe.h"
#include "engine/transfer/RetryRule.h"

namespace quarnel {

// Runs `request` (prepared on the job's handle with `write` and `data`) through the job's pipe;
// `nearEnd` is called once near the end of its answer (it may send the next request ahead).
// Then the receiver says how it ended, with a busy answer's Retry-After. `single`: the handle is
// reset afterwards (it forgets the range, the headers and `request.header`, which end with this
// attempt). `expected`: the answer's length when it has no Content-Length (0: unknown).
// `transferred`, when given, sees the handle once the transfer ended, before anything of it is
// reset (the answer's headers are still there).
RequestEnd runFetchRequest(const StepInput& in, const FetchRequest& request, WriteCallback write,
                           void* data, std::int64_t expected, bool single,
                           const RequestPipe::NearEnd& nearEnd,
                           const std::function<void(CURL*)>& transferred = {});

// The retry rule's pause, told on the status line ("... retrying in 1 s, try 2 of 4"), which
// shows what it showed before once the pause is over. `busy`: after a busy answer, whose
// Retry-After (at most 30 s) the pause is no shorter than.
bool retryTold(const StepInput& in, RetryRule& rule, CURLcode rc,
               std::optional<std::optional<std::chrono::seconds>> busy = std::nullopt);

}  // namespace quarnel
