#pragma once

#include <curl/curl.h>
#include <chrono>
#include <optional>

namespace quarnel {

// An answer that says the server cannot serve the request for now, not that the request is
// wrong: 502 (a backend that is not there, such as PHP's socket while php-fpm restarts), 503
// (overloaded, or down for a moment) and 504 (a backend that took too long). A game-file request
// that gets one is asked again like a stall, within RetryRule, after at least the pause the
// server asked for in `Retry-After`, waiting at most `longestWait`.
struct BusyAnswer {
    static constexpr std::chrono::seconds longestWait{30};

    static bool busy(long httpStatus) {
        return httpStatus == 502 || httpStatus == 503 || httpStatus == 504;
    }

    // The answer's `Retry-After` (seconds or an HTTP date, as libcurl reads it), read from
    // `handle` before it is reset; nothing when the answer had none.
    static std::optional<std::chrono::seconds> retryAfter(CURL* handle);

    // The least pause before the next attempt: `retryAfter`, at most `longestWait`; 0 without.
    static std::chrono::milliseconds pause(std::optional<std::chrono::seconds> retryAfter);
};

}  // namespace quarnel
