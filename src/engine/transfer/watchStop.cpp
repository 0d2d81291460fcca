/*
 * Makes a curl transfer stoppable by giving the handle a plain pointer to the settings, through
 * which each progress call asks stopRequested().
 */
#include "engine/transfer/watchStop.h"

#include "engine/transfer/TransferSettings.h"

namespace quarnel {

namespace {

int onProgress(void* context, curl_off_t, curl_off_t, curl_off_t, curl_off_t) noexcept {
    return static_cast<const TransferSettings*>(context)->stopRequested() ? 1 : 0;
}

}  // namespace

void watchStop(CURL* handle, const TransferSettings& context) {
    if (!context.stop) {
        return;
    }
    curl_easy_setopt(handle, CURLOPT_XFERINFOFUNCTION, &onProgress);
    curl_easy_setopt(handle, CURLOPT_XFERINFODATA, const_cast<TransferSettings*>(&context));
    // libcurl leaves the callback uncalled while this option keeps its default of 1.
    curl_easy_setopt(handle, CURLOPT_NOPROGRESS, 0L);
}

}  // namespace quarnel
