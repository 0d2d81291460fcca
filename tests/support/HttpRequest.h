#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quarnel::test {

// One request as a test server received it.
struct HttpRequest {
    std::string method;   // "GET", "POST", ...
    std::string target;   // as sent, still percent-escaped: "/Data/a%20b.txt.bz2"
    std::string version;  // "HTTP/1.1"
    std::vector<std::pair<std::string, std::string>> headers;  // in the order received
    std::string body;
    int connection = 0;  // 1 for the server's first connection, 2 for the next one, ...

    // The value of the first header of that name (case ignored), "" when there is none.
    std::string header(std::string_view name) const;
    bool hasHeader(std::string_view name) const;
    // The target without its query, percent-decoded: "/Data/a b.txt.bz2".
    std::string path() const;
    // A field of an application/x-www-form-urlencoded body, decoded; "" when absent.
    std::string formField(std::string_view name) const;
    // The names of a download.php batch: the `files` field, bzip2-decompressed, split on '*'.
    // Throws std::runtime_error when the field is not bzip2 data.
    std::vector<std::string> batchNames() const;
};

// Decodes %XX escapes; with plusIsSpace, '+' becomes ' ' (form encoding).
std::string percentDecode(std::string_view text, bool plusIsSpace = false);

}  // namespace quarnel::test
