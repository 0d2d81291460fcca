#pragma once

#include <curl/curl.h>
#include <array>
#include <cstddef>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/disk/ResumeRecord.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"
#include "engine/manifest/TextHelpers.h"
#include "engine/transfer/ResponseHeaders.h"
#include "engine/transfer/Transfer.h"

namespace quarnel {

class RequestPipe;

struct CurlListCleanup {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

// One request of the fetch step and what must live while it runs: the GET of the large entry
// `first` or the download.php batch of the entries [first, end).
struct FetchRequest {
    bool single = false;
    std::size_t first = 0;
    std::size_t end = 0;
    int ramp = -1;  // a batch's place in the opening ramp (rampedBatchEntries)
    std::string address;
    std::string body;  // a batch's form (libcurl does not copy it)
    std::unique_ptr<curl_slist, CurlListCleanup> header;
    ResponseHeaders headers;  // a resumable single's answer
    // The kept part a single asks the rest of (a Range request).
    std::optional<ResumeRecord> kept;
    std::array<char, CURL_ERROR_SIZE> error{};
};

// Prepares `handle` for the GET of the large entry plan[index] (`resumable`: received block by
// block, so its answer's validators are collected and a kept part is asked the rest of). The
// caller applies the limits and the stop watch.
void prepareSingle(const StepInput& in, const PlanList& plan, std::size_t index, bool resumable,
                   CURL* handle, FetchRequest& request, const TooLongWarning& warn);

// Prepares `handle` for the POST of the batch [first, end) to download.php.
void prepareBatch(const StepInput& in, const PlanList& plan, std::size_t first, std::size_t end,
                  CURL* handle, FetchRequest& request, const TooLongWarning& warn);

// The place in the opening ramp of the batch after one at `ramp` (-1 once it is over).
inline int nextRamp(int ramp) {
    return ramp >= 0 && ramp < 1 ? ramp + 1 : -1;
}

// The request the fetch makes after `request`: the next large entry's GET, or the batch that
// begins after it (without `batches`, the next entry's GET whatever its size); nothing after
// the plan's last entry.
std::optional<FetchRequest> nextRequest(const PlanList& plan, const FetchRequest& request,
                                        bool batches = true);

// The requests sent ahead of the answer being received, in the order the fetch makes them, each
// on a handle of its own (see RequestPipe). As many follow as cover the link's round trip: small
// files' GETs many at once, a large file or a batch one (its answer alone keeps the link busy).
// One is run only when it is exactly the request the fetch makes next; any other turn (a retry, a
// failure, a batch asked again from where it broke) withdraws them all and closes their
// connections.
class FetchAhead {
  public:
    explicit FetchAhead(RequestPipe& pipe) : pipe_(pipe) {}
    ~FetchAhead() { drop(); }
    FetchAhead(const FetchAhead&) = delete;
    FetchAhead& operator=(const FetchAhead&) = delete;

    // After `current`'s answer is near its end: prepares and sends the requests that follow it
    // (after those already sent), unless a preparation has something to say (a "Too long"
    // warning is given in its turn, by the request made then) or there is none.
    void send(const StepInput& in, const PlanList& plan, const FetchRequest& current);
    // The first request sent ahead when it is the one for [first, end) of that kind: its handle
    // is swapped with `handle` (which is kept for a later request sent ahead). Nothing when
    // [first, end) ends before the first request sent ahead (they are kept: they still follow);
    // else nothing, and every request sent ahead is withdrawn.
    std::unique_ptr<FetchRequest> take(bool single, std::size_t first, std::size_t end,
                                       CurlHandle& handle);
    // Withdraws every request sent ahead.
    void drop();
    // Whether a request is sent ahead (and not yet taken or withdrawn).
    bool sent() const { return !sent_.empty(); }

  private:
    struct Sent {
        CurlHandle handle;
        std::unique_ptr<FetchRequest> request;
    };
    RequestPipe& pipe_;
    std::deque<Sent> sent_;
    std::vector<CurlHandle> spare_;  // handles of requests taken or withdrawn, for reuse
};

}  // namespace quarnel
