#pragma once

#include <string>
#include <vector>

namespace quarnel::test {

// The outcome of one request made with libcurl.
struct HttpResult {
    int curlCode = 0;  // CURLcode; 0 when the transfer succeeded
    long status = 0;   // HTTP status
    std::string body;
    std::string contentType;
    bool ok() const { return curlCode == 0; }
};

HttpResult httpGet(const std::string& url);
// POSTs body as given (libcurl's form content type).
HttpResult httpPost(const std::string& url, const std::string& body);
// POSTs a download.php batch the way the launcher does: "files=" followed by the percent-escaped
// bzip2 compression (block size 9) of the names joined by '*'.
HttpResult httpPostBatch(const std::string& url, const std::vector<std::string>& names);
// The form body of such a batch.
std::string batchBody(const std::vector<std::string>& names);

}  // namespace quarnel::test
