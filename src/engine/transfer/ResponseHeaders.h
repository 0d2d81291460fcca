#pragma once

#include <curl/curl.h>
#include <cstdint>
#include <optional>
#include <string>

namespace quarnel {

// The header fields of an answer that a resumed transfer needs, collected as libcurl hands the
// header lines over (CURLOPT_HEADERFUNCTION). Each status line starts a new answer (a redirect's
// fields are forgotten).
struct ResponseHeaders {
    long status = 0;
    std::string etag;          // as sent, quotes included
    std::string lastModified;  // as sent
    // The first byte of a "Content-Range: bytes <first>-<last>/<length>"; nothing without one
    // or when it is malformed.
    std::optional<std::uint64_t> rangeFirst;

    // Makes libcurl hand `headers` every header line of `handle`'s answers.
    static void collect(CURL* handle, ResponseHeaders* headers);
    // Takes one header line (with its line end).
    void line(const char* data, std::size_t n);
};

}  // namespace quarnel
