#pragma once

#include <curl/curl.h>
#include <QString>

namespace quarnel {

// The status of an answer that must not be decoded: the transfer failed on it (libcurl stops at
// 400 and above, before any of the body is delivered), or it ended on a status outside 2xx (a
// redirect that could not be followed). 0 when the answer was a success, when no answer came,
// or when the request was not HTTP. Read before the handle is reset.
long refusedStatus(CURL* handle, CURLcode rc);

// "HTTP 503 Service Unavailable": the status with its standard reason phrase, or the bare status
// where it has none.
QString httpStatusText(long status);

}  // namespace quarnel
