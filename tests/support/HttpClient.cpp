/*
 * Makes blocking HTTP requests with libcurl and returns status, body and content type together.
 * GET and POST share one routine; a batch is first packed into a form body and then posted like
 * any other.
 */
#include "support/HttpClient.h"

#include <curl/curl.h>

#include <memory>

#include "support/Bzip2.h"

namespace quarnel::test {

namespace {

using Easy = std::unique_ptr<CURL, void (*)(CURL*)>;

size_t collect(char* data, size_t size, size_t n, void* user) {
    static_cast<std::string*>(user)->append(data, size * n);
    // libcurl takes any other count as a write error and aborts the transfer.
    return size * n;
}

HttpResult perform(const std::string& url, const std::string* post) {
    Easy h(curl_easy_init(), curl_easy_cleanup);
    HttpResult r;
    curl_easy_setopt(h.get(), CURLOPT_URL, url.c_str());
    curl_easy_setopt(h.get(), CURLOPT_WRITEFUNCTION, collect);
    curl_easy_setopt(h.get(), CURLOPT_WRITEDATA, &r.body);
    curl_easy_setopt(h.get(), CURLOPT_CONNECTTIMEOUT, 30L);
    if (post) {
        // libcurl keeps this pointer without copying, so the string must outlive
        // curl_easy_perform. The explicit size lets a body contain zero bytes.
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDS, post->c_str());
        curl_easy_setopt(h.get(), CURLOPT_POSTFIELDSIZE_LARGE,
                         static_cast<curl_off_t>(post->size()));
    }
    r.curlCode = curl_easy_perform(h.get());
    curl_easy_getinfo(h.get(), CURLINFO_RESPONSE_CODE, &r.status);
    char* type = nullptr;
    if (curl_easy_getinfo(h.get(), CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type) {
        // The text belongs to the handle, so it is copied before h is cleaned up.
        r.contentType = type;
    }
    return r;
}

}  // namespace

HttpResult httpGet(const std::string& url) {
    return perform(url, nullptr);
}

HttpResult httpPost(const std::string& url, const std::string& body) {
    return perform(url, &body);
}

std::string batchBody(const std::vector<std::string>& names) {
    std::string list;
    for (size_t i = 0; i < names.size(); ++i) {
        list += (i ? "*" : "") + names[i];
    }
    std::string packed = bzip2Compress(list, 9);
    // Compressed data can hold '&', '+' or zero bytes; escaping it with an explicit length carries
    // them all through the form encoding.
    char* escaped = curl_escape(packed.data(), static_cast<int>(packed.size()));
    std::string body = std::string("files=") + escaped;
    curl_free(escaped);
    return body;
}

HttpResult httpPostBatch(const std::string& url, const std::vector<std::string>& names) {
    return httpPost(url, batchBody(names));
}

}  // namespace quarnel::test
