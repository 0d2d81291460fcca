/*
 * Builds scripted answers as a head, a body and delivery settings. A factory, http or raw, fills
 * in the bytes; the chained setters then only store how these are to be sent and return the same
 * object. Nothing is sent here: the sender reads the settings through the accessors.
 */
#include "support/Reply.h"

#include <strings.h>

namespace quarnel::test {

namespace {

const char* reason(int status) {
    switch (status) {
        case 200:
            return "OK";
        case 206:
            return "Partial Content";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 405:
            return "Method Not Allowed";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
    }
}

// Header names are compared without regard to case, as HTTP defines them, so "content-length" also
// counts.
bool named(const std::string& header, const char* name) {
    return strcasecmp(header.c_str(), name) == 0;
}

}  // namespace

Reply Reply::http(int status, std::string body, Headers headers) {
    Reply r;
    bool sized = false;
    // Looked up before the head is written, so that a caller's own framing header is not joined by
    // a second, computed length.
    for (const auto& [k, v] : headers) {
        sized = sized || named(k, "Content-Length") || named(k, "Transfer-Encoding");
    }
    r.head_ = "HTTP/1.1 " + std::to_string(status) + " " + reason(status) + "\r\n";
    if (!sized) {
        r.head_ += "Content-Length: " + std::to_string(body.size()) + "\r\n";
    }
    for (const auto& [k, v] : headers) {
        r.head_ += k + ": " + v + "\r\n";
        // A "Connection: close" header also sets close_, so the connection really ends as the
        // header announces.
        if (named(k, "Connection") && strcasecmp(v.c_str(), "close") == 0) {
            r.close_ = true;
        }
    }
    r.head_ += "\r\n";
    r.body_ = std::move(body);
    return r;
}

Reply Reply::raw(std::string bytes) {
    Reply r;
    r.body_ = std::move(bytes);
    r.close_ = true;  // raw bytes say nothing about where they end: the close marks it
    return r;
}

Reply& Reply::after(size_t bodyBytes, Fault fault, std::chrono::milliseconds stall) {
    // Clamped to the body: with 10 bytes and bodyBytes 50, the fault falls at 10, after the whole
    // body.
    faultAt_ = bodyBytes < body_.size() ? bodyBytes : body_.size();
    fault_ = fault;
    stall_ = stall;
    return *this;
}

Reply& Reply::delayFirst(std::chrono::milliseconds ms) {
    delayFirst_ = ms;
    return *this;
}

Reply& Reply::slowly(size_t chunk, std::chrono::milliseconds gap) {
    chunk_ = chunk;
    gap_ = gap;
    return *this;
}

Reply& Reply::closeAfterReply() {
    close_ = true;
    return *this;
}

Reply& Reply::alone() {
    alone_ = true;
    return *this;
}

}  // namespace quarnel::test
