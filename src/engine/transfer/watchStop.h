#pragma once

#include <curl/curl.h>

namespace quarnel {

struct TransferSettings;

// Lets `handle`'s next transfer see the context's stop flag: libcurl's progress callback, called
// at least once a second even while nothing arrives, aborts the transfer
// (CURLE_ABORTED_BY_CALLBACK) once the flag is set. Call after prepareTransfer; curl_easy_reset
// drops it. Nothing is set when the context has no flag. `context` must outlive the transfer.
void watchStop(CURL* handle, const TransferSettings& context);

}  // namespace quarnel
