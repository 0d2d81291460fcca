#include "engine/transfer/BusyAnswer.h"

#include <algorithm>

namespace quarnel {

std::optional<std::chrono::seconds> BusyAnswer::retryAfter(CURL* handle) {
    // libcurl gives 0 both for "Retry-After: 0" and for none; the header itself tells them apart.
    curl_header* header = nullptr;
    if (curl_easy_header(handle, "Retry-After", 0, CURLH_HEADER, -1, &header) != CURLHE_OK) {
        return std::nullopt;
    }
    curl_off_t seconds = 0;
    if (curl_easy_getinfo(handle, CURLINFO_RETRY_AFTER, &seconds) != CURLE_OK || seconds < 0) {
        return std::chrono::seconds(0);
    }
    return std::chrono::seconds(seconds);
}

std::chrono::milliseconds BusyAnswer::pause(std::optional<std::chrono::seconds> retryAfter) {
    if (!retryAfter) {
        return std::chrono::milliseconds(0);
    }
    return std::min<std::chrono::milliseconds>(*retryAfter, longestWait);
}

}  // namespace quarnel
