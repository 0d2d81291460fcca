#pragma once

#include <curl/curl.h>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "engine/transfer/Transfer.h"

namespace quarnel {

struct CurlMultiCleanup {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
using CurlMultiHandle = std::unique_ptr<CURLM, CurlMultiCleanup>;

// The requests of a fetch, one after the other, with the next one sent before the answer ahead of
// it has ended, so that its round trip and the receiver's work after an answer's last byte (the
// last blocks decoded, the digest, the rename) leave the link busy instead of idle.
//
// A request sent ahead goes out on a connection of its own (at most two are open: the one of the
// answer being received and the next one's), but its answer is held: its write callback is not
// called until run() lets it through, so the receiver sees one answer after the other, exactly as
// from requests made in turn. A held answer is read into memory up to the limit send() is given,
// then paused (libcurl does not count a paused transfer as stalled, and its bytes wait in the
// socket's buffer, which the kernel bounds): the link stays busy while the receiver finishes
// the answer before it, which on a fast link takes longer than the socket's buffer lasts. Every
// handle keeps its own options (the bandwidth cap included).
//
// Used on one thread (the job's). A handle stays the caller's; it must be run or withdrawn before
// it is destroyed or reset.
class RequestPipe {
  public:
    // Called once while an answer is near its end; may send() the next request.
    using NearEnd = std::function<void()>;

    RequestPipe();
    ~RequestPipe();
    RequestPipe(const RequestPipe&) = delete;
    RequestPipe& operator=(const RequestPipe&) = delete;

    // Sends the request `handle` is prepared for; its answer is held until run(), at most
    // `readAhead` bytes of it read meanwhile. `write` and `data` are the write callback and its
    // argument the handle was prepared with (none: the answer is not held). False when libcurl
    // refused it (nothing was sent).
    bool send(CURL* handle, WriteCallback write, void* data, std::size_t readAhead = 0);
    // Whether `handle` was sent and not yet run or withdrawn.
    bool holds(CURL* handle) const { return requests_.count(handle) != 0; }

    // Sends `handle` unless it was sent, lets its answer through and drives the transfers until
    // it has ended: its result, as curl_easy_perform's. While its answer arrives, `nearEnd` is
    // called once when about a second of it is left at the rate it comes (at once for an
    // answer of at most 4 MiB): its length is the answer's Content-Length, else `expected`
    // bytes (0: unknown, never near).
    CURLcode run(CURL* handle, WriteCallback write, void* data, std::int64_t expected,
                 const NearEnd& nearEnd);

    // A request of its own (nothing sent ahead of it or during it), over the pipe's connections:
    // curl_easy_perform's result. Every request of a job goes through the one pipe, so that the
    // connection the list came by carries the fetch's first request.
    CURLcode perform(CURL* handle);

    // Drops a request sent ahead that is not to be run: its transfer ends and its connection is
    // closed.
    void withdraw(CURL* handle);

    // The body bytes of every answer run() or perform() ended, as they came over the network
    // (compressed, a resumed file's rest only): what the server sent. A request withdrawn
    // without being run adds nothing; the request made in its place counts them.
    std::int64_t bodyBytes() const { return bodyBytes_; }

  private:
    struct Request {
        CURL* handle = nullptr;
        WriteCallback write = nullptr;
        void* data = nullptr;
        bool open = false;       // its answer goes to `write`
        std::vector<char> held;  // what was read of it before it was run
        std::size_t readAhead = 0;
        bool done = false;
        CURLcode result = CURLE_OK;
    };
    static std::size_t gate(char* bytes, std::size_t size, std::size_t count, void* request);
    // Takes libcurl's word on the transfers that ended.
    void collect();
    struct RunStart {
        std::chrono::steady_clock::time_point time;
        std::int64_t received = 0;  // what had arrived (held) by then
    };
    bool nearItsEnd(CURL* handle, std::int64_t expected, const RunStart& start) const;

    CurlMultiHandle multi_;
    std::int64_t bodyBytes_ = 0;
    std::map<CURL*, std::unique_ptr<Request>> requests_;
};

}  // namespace quarnel
