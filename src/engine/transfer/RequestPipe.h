#pragma once

#include <curl/curl.h>
#include <chrono>
#include <cstdint>
#include <deque>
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

// The requests of a fetch, one after the other, with the next ones sent before the answer ahead
// of them has ended, so that their round trips and the receiver's work after an answer's last
// byte (the last blocks decoded, the digest, the rename) leave the link busy instead of idle.
//
// Any number of requests may be sent ahead; they go out over at most `maxConnections` kept-alive
// connections to a host (an HTTP/2 host multiplexes them as streams on one), as many at once as
// the connections carry; the rest wait in the pipe and go out in the order they were sent as
// transfers end (so that the request run next never waits behind one sent after it). Their answers
// are held: a write callback is not called until run() lets its answer through, so the receiver
// sees one answer after the other in the order run() is called, exactly as from requests made in
// turn. A held answer is read into memory up to the limit send() is given, and all held answers
// together up to heldLimit(); beyond that it is paused (libcurl does not count a paused transfer as
// stalled, and its bytes wait in the socket's buffer): the link stays busy while the receiver
// finishes the answer before it, which on a fast link takes longer than the socket's buffer lasts.
// Every handle keeps its own options.
//
// A request sent ahead that fails before any of its answer came (a connection the server closed
// under it: keep-alive limits, an HTTP/2 GOAWAY) is sent once more, so that the failure of a
// request nobody was waiting for does not cost the fetch a retry's pause.
//
// The bandwidth cap (setCap) is the pipe's, shared by the answers it lets through: an answer
// that is over it is paused until it is due again, whichever request it came by, so that a
// request sent ahead (whose own libcurl limit counts its held time as idle) never bursts past
// it. Under a cap every connection's receive buffer is fixed from its creation (CapWindow): that
// bounds what a paused or reused connection takes at full speed. Its window is also clamped to a
// round trip at the cap (what keeps the connection at the cap), a paused held answer's to 64 KiB.
//
// A server that serves one connection at a time (PHP's built-in server runs download.php while
// the static file before it waits) would wait for the held answer to be read while the answer
// being received waits for the server: while the answer let through receives nothing, the next
// held answer in turn, when paused, is read on into memory beyond heldLimit() (under the cap,
// which it then shares), which lets the server finish it and go on. One that grows past the largest
// batch without the silence ending is dropped (its connection closed, which frees the server), and
// no request is sent ahead for the rest of the pipe's life.
//
// Used on one thread (the job's). A handle stays the caller's; it must be run or withdrawn before
// it is destroyed or reset.
class RequestPipe {
  public:
    // Called once while an answer is near its end; may send() the next request.
    using NearEnd = std::function<void()>;

    // At most this many connections to a host at once.
    static constexpr long maxConnections = 6;
    // libcurl's own limit of streams on one HTTP/2 connection.
    static constexpr std::size_t streamsPerConnection = 100;

    RequestPipe();
    ~RequestPipe();
    RequestPipe(const RequestPipe&) = delete;
    RequestPipe& operator=(const RequestPipe&) = delete;

    // Sends the request `handle` is prepared for; its answer is held until run(), at most
    // `readAhead` bytes of it read meanwhile. `write` and `data` are the write callback and its
    // argument the handle was prepared with (none: the answer is not held). False when libcurl
    // refused it (nothing was sent).
    bool send(CURL* handle, WriteCallback write, void* data, std::size_t readAhead = 0);
    // Whether `handle` was sent and not yet run or withdrawn (nor dropped by the pipe because the
    // server serves one connection at a time).
    bool holds(CURL* handle) const { return requests_.count(handle) != 0; }
    // False once the server was found to serve one connection at a time: send() a request ahead
    // no more (a request run in its turn is sent by run()).
    bool sendsAhead() const { return !oneAtATime_; }
    // Requests sent and not yet run or withdrawn.
    std::size_t inFlight() const { return requests_.size(); }
    // The most memory all held answers may take together (beyond it they are paused), and the
    // most they took at once so far: the bound a test checks.
    void setHeldLimit(std::size_t bytes) { heldLimit_ = bytes; }
    std::size_t heldLimit() const { return heldLimit_; }
    std::size_t heldPeak() const { return heldPeak_; }
    // What held answers took beyond the bound so far: the answer next in turn, read on while the
    // one received is silent (a server serving one connection at a time), may pass it.
    std::size_t readOnBytes() const { return readOnBytes_; }
    // The player's cap for the answers let through, bytes a second (0: none).
    void setCap(std::int64_t bytesPerSecond);
    // `told(true)` once the answer being received (run or performed) has received nothing for
    // `after` (a wait for the cap does not count), `told(false)` when bytes come again or the
    // answer ends; on the thread of run().
    void tellSilence(std::chrono::milliseconds after, std::function<void(bool silent)> told);
    // The answer being received (run or performed) that has received nothing for `limit()` since
    // its last byte (or since it was let through, for one that had none; a wait for the cap does
    // not count) ends as a stall: CURLE_OPERATION_TIMEDOUT, its connection closed. `limit` is
    // asked while the answer waits, so it may change with the host in use; 0: never. libcurl's
    // own low-speed check (TransferLimits) still ends an answer that trickles under the floor.
    void endSilence(std::function<std::chrono::milliseconds()> limit);
    // The silence that ended the answer run() or perform() ended last (0: it ended otherwise).
    std::chrono::milliseconds endedSilent() const { return endedSilent_; }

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
        RequestPipe* pipe = nullptr;
        CURL* handle = nullptr;
        WriteCallback write = nullptr;
        void* data = nullptr;
        bool open = false;       // its answer goes to `write`
        std::vector<char> held;  // what was read of it before it was run
        std::size_t readAhead = 0;
        bool done = false;
        bool heldPaused = false;       // held, and paused with its buffer full
        bool readWhileSilent = false;  // held, and read on while the answer before it is silent
        bool overCap = false;          // let through, and paused until the cap allows more
        bool resent = false;           // failed unanswered while held, and sent once more
        std::uint64_t order = 0;       // when it was sent, among the pipe's requests
        bool added = false;            // handed to libcurl (else waiting in waiting_)
        CURLcode result = CURLE_OK;
    };
    // Transfers under way, and how many may be: a connection's worth per connection, or, once
    // the host multiplexes (HTTP/2), as many streams as libcurl runs on them.
    std::size_t transfers() const;
    std::size_t room() const;
    // Hands `request` to libcurl; the requests that wait, in the order they were sent, while
    // there is room.
    void start(Request& request);
    void startWaiting();
    // Held bytes of `request` handed back (run, withdrawn or dropped).
    void release(Request& request);
    // Whether a held request that ended with `result` never had an answer and is sent again.
    bool sendAgain(Request& request, CURLcode result);
    // Never throws: nothing unwinds through libcurl.
    static std::size_t gate(char* bytes, std::size_t size, std::size_t count,
                            void* request) noexcept;
    // Takes libcurl's word on the transfers that ended.
    void collect();
    struct RunStart {
        std::chrono::steady_clock::time_point time;
        std::int64_t received = 0;  // what had arrived (held) by then
    };
    bool nearItsEnd(CURL* handle, std::int64_t expected, const RunStart& start) const;
    // The cap's account: whether `n` bytes may be let through now (they are taken when so).
    bool takeFromCap(std::size_t n);
    // How long until the cap lets bytes through again (0: now).
    std::chrono::milliseconds capWait();
    // Lets an answer paused over the cap go on once the cap allows; false when it failed.
    bool resumeUnderCap(Request& request);
    // While the answer let through has received nothing for `silence`: held answers are read on
    // into memory (a server serving one connection at a time then goes on), and dropped when
    // that does not help; otherwise they pause again.
    void whileSilent(const Request& running, std::chrono::steady_clock::duration silence);

    CurlMultiHandle multi_;
    std::int64_t bodyBytes_ = 0;
    std::chrono::milliseconds silenceAfter_{0};
    std::function<void(bool)> toldSilence_;
    std::function<std::chrono::milliseconds()> silenceLimit_;
    std::chrono::milliseconds endedSilent_{0};
    bool oneAtATime_ = false;
    std::uint64_t sent_ = 0;
    bool multiplexed_ = false;  // the last answer came over HTTP/2
    std::deque<Request*> waiting_;
    std::size_t heldBytes_ = 0;  // in every Request::held together
    std::size_t heldPeak_ = 0;
    std::size_t readOnBytes_ = 0;
    std::size_t heldLimit_;
    std::int64_t cap_ = 0;
    int capBuffer_ = 0;      // what a connection under the cap may hold unread (boundCappedSocket)
    double capBalance_ = 0;  // bytes the cap allows now (below 0: owed)
    std::chrono::steady_clock::time_point capAt_;
    std::map<CURL*, std::unique_ptr<Request>> requests_;
};

}  // namespace quarnel
