#pragma once

#include <QString>
#include <chrono>
#include <cstddef>
#include <optional>

#include "engine/failure/Failure.h"

namespace quarnel {

// How one request for a range of entries ended, as the receiver saw it (FileReceiver::end): the
// one value the fetch step decides on.
struct RequestEnd {
    enum class Ending {
        // Every entry of the range was received (an entry that failed its digest or passed its
        // listed length counts: its mismatch was shown).
        Complete,
        // The rest of the range, from entry `at`, is to be asked for again: an entry passed its
        // listed length (its mismatch shown) and the rest of the answer is not ours to read;
        // the answer to a Range request was not the rest asked for; or, with `sequentially`, the
        // listed sizes did not match the answer's streams, so the rest is received stream by
        // stream. Nothing from `at` on was written.
        AskRest,
        // The transfer broke off inside entry `at`: libcurl's `curlCode` and `curlText`, or 0
        // when the answer ended without an error before the entry was complete.
        BrokeOff,
        // The server answered something other than the data: an answer outside 2xx
        // (`httpStatus`), or `serverText` where entry `at`'s stream should begin (`afterLast`:
        // data after the range's last entry).
        ServerAnswer,
        // This side stopped the transfer at entry `at`: `failure` says what happened (which file,
        // the system error); its notice has been shown.
        Failed,
    };

    Ending ending = Ending::Complete;
    std::size_t at = 0;
    int curlCode = 0;
    QString curlText;
    long httpStatus = 0;
    // With a busy `httpStatus` (BusyAnswer): the answer's Retry-After, if it had one.
    std::optional<std::chrono::seconds> retryAfter;
    QString serverText;
    bool afterLast = false;
    bool sequentially = false;
    std::optional<Failure> failure;
};

}  // namespace quarnel
