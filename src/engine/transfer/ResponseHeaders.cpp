/*
 * Picks the status and a few fields out of the header lines libcurl delivers one at a time.
 * collect registers onHeader with the target object, onHeader passes each line on, and line()
 * either resets the object at a status line or stores one recognised field. libcurl keeps only the
 * object's address, so it must outlive the handle's transfers.
 */
#include "engine/transfer/ResponseHeaders.h"

#include <strings.h>
#include <charconv>

namespace quarnel {

namespace {

std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) noexcept {
    try {
        static_cast<ResponseHeaders*>(user)->line(data, size * count);
        return size * count;
    } catch (...) {
        return 0;  // nothing unwinds through libcurl: the request fails instead
    }
}

// The value of the field `name` when `line` is that field (leading and trailing blanks dropped).
bool field(const std::string& line, const char* name, std::string& value) {
    const std::size_t length = std::char_traits<char>::length(name);
    // The size test comes first so that line[length] lies within the text; the colon must follow
    // the name directly.
    if (line.size() <= length || line[length] != ':' ||
        ::strncasecmp(line.c_str(), name, length) != 0) {
        return false;
    }
    // For `ETag: "a"` first is 6 and last is 8, giving three characters. With a blank value last
    // falls back to the colon, before first, and the value is empty.
    const std::size_t first = line.find_first_not_of(" \t", length + 1);
    const std::size_t last = line.find_last_not_of(" \t\r\n");
    value = first == std::string::npos || last < first ? std::string()
                                                       : line.substr(first, last - first + 1);
    return true;
}

}  // namespace

void ResponseHeaders::collect(CURL* handle, ResponseHeaders* headers) {
    curl_easy_setopt(handle, CURLOPT_HEADERFUNCTION, &onHeader);
    curl_easy_setopt(handle, CURLOPT_HEADERDATA, headers);
}

void ResponseHeaders::line(const char* data, std::size_t n) {
    const std::string text(data, n);
    std::string value;
    if (text.compare(0, 5, "HTTP/") == 0) {
        *this = ResponseHeaders{};
        const std::size_t space = text.find(' ');
        if (space != std::string::npos) {
            const char* from = text.c_str() + space + 1;
            // "HTTP/1.1 206 Partial Content" gives 206; without digits after the space status
            // stays 0.
            std::from_chars(from, text.c_str() + text.size(), status);
        }
    } else if (field(text, "ETag", value)) {
        etag = value;
    } else if (field(text, "Last-Modified", value)) {
        lastModified = value;
    } else if (field(text, "Content-Range", value)) {
        // A later malformed field also drops the value of an earlier one.
        rangeFirst.reset();
        if (value.compare(0, 6, "bytes ") == 0) {
            std::uint64_t first = 0;
            const char* end = value.c_str() + value.size();
            const auto [at, error] = std::from_chars(value.c_str() + 6, end, first);
            if (error == std::errc() && at != end && *at == '-') {
                rangeFirst = first;
            }
        }
    }
}

}  // namespace quarnel
