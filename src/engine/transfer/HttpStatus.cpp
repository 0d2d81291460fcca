/*
 * Turns a finished curl transfer into the HTTP status that refused it, and a status into text for
 * messages. The two public functions share no state: a nonzero result of the first can be passed
 * to the second, which looks up its phrase in a fixed table.
 */
#include "engine/transfer/HttpStatus.h"

namespace quarnel {

namespace {

const char* reasonPhrase(long status) {
    switch (status) {
        case 300:
            return "Multiple Choices";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 303:
            return "See Other";
        case 304:
            return "Not Modified";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 400:
            return "Bad Request";
        case 401:
            return "Unauthorized";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 408:
            return "Request Timeout";
        case 410:
            return "Gone";
        case 413:
            return "Content Too Large";
        case 414:
            return "URI Too Long";
        case 429:
            return "Too Many Requests";
        case 500:
            return "Internal Server Error";
        case 501:
            return "Not Implemented";
        case 502:
            return "Bad Gateway";
        case 503:
            return "Service Unavailable";
        case 504:
            return "Gateway Timeout";
        case 507:
            return "Insufficient Storage";
        case 508:
            return "Loop Detected";
        // Null, not an empty string, marks a status without a phrase, such as 418; the caller has
        // to test for it.
        default:
            return nullptr;
    }
}

}  // namespace

long refusedStatus(CURL* handle, CURLcode rc) {
    // Any other curl error, such as a timeout, yields 0 even if a status line had already arrived,
    // so a broken connection is not taken for a refusal.
    if (rc != CURLE_OK && rc != CURLE_HTTP_RETURNED_ERROR) {
        return 0;
    }
    long status = 0;
    // curl reports 0 as the response code when no status was received.
    if (curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK || status == 0) {
        return 0;
    }
    // A 206 gives 0 like a 200, while 304 and 404 are returned unchanged.
    return status >= 200 && status < 300 ? 0 : status;
}

QString httpStatusText(long status) {
    const char* phrase = reasonPhrase(status);
    return phrase ? QStringLiteral("HTTP %1 %2").arg(status).arg(QLatin1String(phrase))
                  : QStringLiteral("HTTP %1").arg(status);
}

}  // namespace quarnel
