#pragma once

#include <curl/curl.h>
#include <QByteArray>
#include <memory>
#include <string>

namespace quarnel {

struct TransferSettings;

struct CurlCleanup {
    void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
using CurlHandle = std::unique_ptr<CURL, CurlCleanup>;

// The engine's process-wide set-up, made by the constructor before the job thread starts:
// libcurl's state (released by the destructor; libcurl counts the pairs), and the allocator told
// to give buffers of a megabyte or more straight back to the system when they are freed. Jobs
// hold large short-lived buffers (a batch entry of up to 9 MiB, block decoders) on threads that
// come and go; otherwise the allocator keeps such memory in the pools of threads that ended.
class TransferLibrary {
  public:
    TransferLibrary();
    ~TransferLibrary();
    TransferLibrary(const TransferLibrary&) = delete;
    TransferLibrary& operator=(const TransferLibrary&) = delete;
};

using WriteCallback = std::size_t (*)(char*, std::size_t, std::size_t, void*);

// Sets the options every transfer of the engine carries: the address, the write callback, the
// context's User-Agent, peer and host verification of TLS (with the context's extra CA file), no
// signals, the connect
// time-out and the no-data time-out. Redirects are followed, at most 5, and never from https to
// http; an answer of status 400 or above fails the transfer (CURLE_HTTP_RETURNED_ERROR) before
// its body reaches `write` (refusedStatus in engine/transfer/HttpStatus.h names it). `errorBuffer`
// (CURL_ERROR_SIZE bytes) receives libcurl's description of a failure.
void prepareTransfer(CURL* handle, const std::string& url, WriteCallback write, void* data,
                     const TransferSettings& context, char* errorBuffer);

// libcurl's percent-escaping: every byte but letters, digits, '-', '.', '_' and '~' becomes '%'
// and two capital hexadecimal digits.
std::string escapeBytes(CURL* handle, const QByteArray& bytes);

}  // namespace quarnel
