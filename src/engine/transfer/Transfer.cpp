/*
 * Sets up libcurl for the process and gives each handle its common options. A TransferLibrary must
 * exist before handles are used and outlive them; prepareTransfer then configures a handle, after
 * which callers may override single options, as applyLimits does with the low-speed pair.
 */
#include "engine/transfer/Transfer.h"

#include <malloc.h>
#include <strings.h>
#include <stdexcept>

#include "engine/transfer/TransferSettings.h"

namespace quarnel {

namespace {

constexpr long maxRedirects = 5;

}  // namespace

TransferLibrary::TransferLibrary() {
    // Fixing the threshold also stops glibc from raising it after the first large free.
    mallopt(M_MMAP_THRESHOLD, 1 << 20);
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) {
        // A throwing constructor skips the destructor, so a failed initialisation isn't paired
        // with a clean-up.
        throw std::runtime_error("libcurl could not be initialised");
    }
}

TransferLibrary::~TransferLibrary() {
    curl_global_cleanup();
}

// libcurl copies the string options, so temporaries will do for them, but it keeps the plain
// pointers: `data` and `errorBuffer` must stay valid while the handle uses them.
void prepareTransfer(CURL* handle, const std::string& url, WriteCallback write, void* data,
                     const TransferSettings& context, char* errorBuffer) {
    curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, data);
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYPEER, 1L);
    // The value 2 demands that the certificate names the host.
    curl_easy_setopt(handle, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!context.caFile.isEmpty()) {
        curl_easy_setopt(handle, CURLOPT_CAINFO, context.caFile.toLocal8Bit().constData());
    }
    if (!context.userAgent.empty()) {
        curl_easy_setopt(handle, CURLOPT_USERAGENT, context.userAgent.c_str());
    }
    // Signals would be unsuitable for time-outs in a program with several threads.
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    // An error page is never handed to the write callback; its status is the failure.
    curl_easy_setopt(handle, CURLOPT_FAILONERROR, 1L);
    curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(handle, CURLOPT_MAXREDIRS, maxRedirects);
    // A request made over TLS is never redirected to plain HTTP.
    const bool secure = ::strncasecmp(url.c_str(), "https:", 6) == 0;
    curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR, secure ? "https" : "http,https");
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT,
                     static_cast<long>(context.connectTimeout.count()));
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(handle, CURLOPT_LOW_SPEED_TIME,
                     static_cast<long>(context.stallTimeout.count()));
    if (errorBuffer) {
        // Emptied first, so a failure without a description doesn't show an old one.
        errorBuffer[0] = '\0';
        curl_easy_setopt(handle, CURLOPT_ERRORBUFFER, errorBuffer);
    }
}

std::string escapeBytes(CURL* handle, const QByteArray& bytes) {
    // For length 0 libcurl measures the string itself; an empty QByteArray still ends in a zero
    // byte, so the result is empty.
    char* escaped = curl_easy_escape(handle, bytes.constData(), static_cast<int>(bytes.size()));
    if (!escaped) {
        throw std::bad_alloc();
    }
    std::string result(escaped);
    curl_free(escaped);
    return result;
}

}  // namespace quarnel
