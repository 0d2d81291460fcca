#pragma once

#include <curl/curl.h>
#include <QByteArray>
#include <memory>
#include <string>

namespace quarnel {

struct EngineContext;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// libcurl's process-wide state: initialised by the constructor (before the job thread starts),
// released by the destructor; libcurl counts the pairs.
class TransferLibrary {
  public:
    TransferLibrary();
    ~TransferLibrary();
    TransferLibrary(const TransferLibrary&) = delete;
    TransferLibrary& operator=(const TransferLibrary&) = delete;
};

using WriteCallback = std::size_t (*)(char*, std::size_t, std::size_t, void*);

// Sets the options every transfer of the engine carries: the address, the write callback, peer
// and host verification of TLS (with the context's extra CA file), no signals, the connect
// time-out and the no-data time-out. `errorBuffer` (CURL_ERROR_SIZE bytes) receives libcurl's
// description of a failure.
void prepareTransfer(CURL* handle, const std::string& url, WriteCallback write, void* data,
                     const EngineContext& context, char* errorBuffer);

// libcurl's percent-escaping: every byte but letters, digits, '-', '.', '_' and '~' becomes '%'
// and two capital hexadecimal digits.
std::string escapeBytes(CURL* handle, const QByteArray& bytes);

}  // namespace quarnel
