#include "engine/transfer/RequestPipe.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <new>

#include "engine/transfer/CapWindow.h"

namespace quarnel {

namespace {

// An answer is near its end when what is left of it arrives within this time at its rate, or
// is at most `nearBytes`: enough for the next request's round trip, its new connection's and
// the receiver's work after the last byte. The rate is measured once the answer has been let
// through for `rateAfter`. An answer of at most `shortAnswer` is near its end from the start.
// The request sent then waits at most that long (4 MiB: a minute at 70 KB/s, when servers give
// up on a connection that takes nothing; one that does is asked again as a dropped one). A
// short answer is as long as what is read of a held one (FetchAhead's 4 MiB): one that has
// arrived while held is taken in one piece, which keeps the job's thread until it is written.
constexpr double nearSeconds = 1.0;
constexpr double rateAfter = 0.05;
constexpr std::int64_t nearBytes = 256 * 1024;
constexpr std::int64_t shortAnswer = 4 * 1024 * 1024;
// The longest wait for the sockets between two looks at the transfers (libcurl's own timers,
// the bandwidth cap's included, shorten it).
constexpr int pollMilliseconds = 1000;
// The cap lets at most this much through at once after a pause: a tenth of a second at the cap,
// within these bounds.
constexpr double capBurstMin = 16 * 1024;
constexpr double capBurstMax = 64 * 1024;
// Under a cap the window of the answer let through follows its round trip (CapWindow), looked at
// this often.
constexpr std::chrono::milliseconds windowEvery{200};
// A server that serves one connection at a time: while the answer let through receives nothing
// for `quietBeforeReading` (under a cap at least the time of two pieces of libcurl's at the cap,
// its own limiter waits that long between them), the held answers are read on into memory, up
// to `heldInMemory` bytes (the largest batch, so that the server finishes it and goes on with the
// answer before it); one that fills that while the silence lasts `silenceBeforeDrop` is dropped.
constexpr std::chrono::milliseconds quietBeforeReading{20};
constexpr std::chrono::milliseconds silenceBeforeDrop{500};
constexpr std::size_t heldInMemory = 28u << 20;
constexpr double pieceBytes = CURL_MAX_WRITE_SIZE;
// What all held answers read ahead may take together, unless setHeldLimit says otherwise: two
// large answers' read-ahead, or a few hundred small files' answers, well above what covers a
// round trip of a fast link (100 Mbit/s over 40 ms: 500 KB), and small beside the receiver's own
// buffers (the memory goal is 64 MiB).
constexpr std::size_t defaultHeldLimit = 8u << 20;

}  // namespace

RequestPipe::RequestPipe() : multi_(curl_multi_init()), heldLimit_(defaultHeldLimit) {
    if (!multi_) {
        throw std::bad_alloc();
    }
    curl_multi_setopt(multi_.get(), CURLMOPT_MAX_HOST_CONNECTIONS, maxConnections);
}

RequestPipe::~RequestPipe() {
    for (const auto& [handle, request] : requests_) {
        curl_multi_remove_handle(multi_.get(), handle);
    }
}

std::size_t RequestPipe::gate(char* bytes, std::size_t size, std::size_t count,
                              void* user) noexcept {
    Request& request = *static_cast<Request*>(user);
    const std::size_t n = size * count;
    if (!request.open) {
        RequestPipe& pipe = *request.pipe;
        const std::size_t room = request.readWhileSilent ? heldInMemory : request.readAhead;
        // One read on while the answer before it is silent may take its own room beyond the
        // others'.
        const std::size_t total =
            request.readWhileSilent ? pipe.heldLimit_ + heldInMemory : pipe.heldLimit_;
        if (request.held.size() + n > room || pipe.heldBytes_ + n > total) {
            if (!request.heldPaused && request.pipe->cap_ > 0) {
                static_cast<void>(clampWindow(request.handle, pausedWindow));
            }
            request.heldPaused = true;
            return CURL_WRITEFUNC_PAUSE;  // delivered again once the request is run
        }
        if (request.readWhileSilent && !request.pipe->takeFromCap(n)) {
            request.heldPaused = true;  // read on when the cap allows
            return CURL_WRITEFUNC_PAUSE;
        }
        try {
            request.held.insert(request.held.end(), bytes, bytes + n);
        } catch (...) {
            return 0;  // nothing unwinds through libcurl: the request fails instead
        }
        pipe.heldBytes_ += n;
        pipe.heldPeak_ = std::max(pipe.heldPeak_, pipe.heldBytes_);
        if (request.readWhileSilent) {
            pipe.readOnBytes_ += n;
        }
        return n;
    }
    if (!request.pipe->takeFromCap(n)) {
        request.overCap = true;
        return CURL_WRITEFUNC_PAUSE;  // delivered again when the cap allows
    }
    return request.write(bytes, size, count, request.data);
}

void RequestPipe::tellSilence(std::chrono::milliseconds after, std::function<void(bool)> told) {
    silenceAfter_ = after;
    toldSilence_ = std::move(told);
}

void RequestPipe::endSilence(std::function<std::chrono::milliseconds()> limit) {
    silenceLimit_ = std::move(limit);
}

void RequestPipe::setCap(std::int64_t bytesPerSecond) {
    cap_ = std::max<std::int64_t>(0, bytesPerSecond);
    capBuffer_ = capBufferLimit(cap_);
    capAt_ = std::chrono::steady_clock::now();
    capBalance_ = std::clamp(static_cast<double>(cap_) / 10, capBurstMin, capBurstMax);
}

bool RequestPipe::takeFromCap(std::size_t n) {
    if (cap_ <= 0) {
        return true;
    }
    if (capWait().count() > 0) {
        return false;
    }
    capBalance_ -= static_cast<double>(n);  // what is owed is waited for before the next piece
    return true;
}

std::chrono::milliseconds RequestPipe::capWait() {
    if (cap_ <= 0) {
        return std::chrono::milliseconds(0);
    }
    const auto now = std::chrono::steady_clock::now();
    const double burst = std::clamp(static_cast<double>(cap_) / 10, capBurstMin, capBurstMax);
    capBalance_ =
        std::min(burst, capBalance_ + static_cast<double>(cap_) *
                                          std::chrono::duration<double>(now - capAt_).count());
    capAt_ = now;
    if (capBalance_ > 0) {
        return std::chrono::milliseconds(0);
    }
    return std::chrono::milliseconds(
        static_cast<long long>(std::ceil(-capBalance_ * 1000.0 / static_cast<double>(cap_))) + 1);
}

bool RequestPipe::resumeUnderCap(Request& request) {
    if (!request.overCap || capWait().count() > 0) {
        return true;
    }
    request.overCap = false;
    // The piece it was refused reaches the write callback now (or is refused again).
    return curl_easy_pause(request.handle, CURLPAUSE_CONT) == CURLE_OK;
}

void RequestPipe::whileSilent(const Request& running, std::chrono::steady_clock::duration silence) {
    const double seconds = std::chrono::duration<double>(silence).count();
    const double piecesAtCap = cap_ > 0 ? 2 * pieceBytes / static_cast<double>(cap_) : 0.0;
    const bool quiet = silence >= quietBeforeReading && seconds >= piecesAtCap;
    const bool stuck = silence >= silenceBeforeDrop && seconds >= piecesAtCap;
    // Only the next answer in turn is read on: a server serving one connection at a time
    // serves them in the order they were sent, the others wait behind it.
    const Request* next = nullptr;
    for (const auto& [handle, request] : requests_) {
        if (request.get() != &running && !request->open && !request->done &&
            (!next || request->order < next->order)) {
            next = request.get();
        }
    }
    for (auto it = requests_.begin(); it != requests_.end();) {
        Request& held = *it->second;
        if (&held == &running || held.open || held.done) {
            ++it;
            continue;
        }
        if (&held != next) {
            held.readWhileSilent = false;
            ++it;
            continue;
        }
        if (!quiet) {
            held.readWhileSilent = false;  // paused again at its next piece
            ++it;
            continue;
        }
        // Full: its next piece would not fit in memory.
        const bool full = held.held.size() + CURL_MAX_WRITE_SIZE > heldInMemory ||
                          heldBytes_ + CURL_MAX_WRITE_SIZE > heldLimit_ + heldInMemory;
        if (!stuck || !held.heldPaused || !full) {
            if (held.heldPaused && !held.overCap && !full) {
                held.readWhileSilent = true;
                held.heldPaused = false;
                curl_easy_pause(held.handle, CURLPAUSE_CONT);
            }
            ++it;
            continue;
        }
        // Removed mid-answer, its connection is closed: the server is free to go on.
        curl_multi_remove_handle(multi_.get(), held.handle);
        curl_easy_setopt(held.handle, CURLOPT_WRITEFUNCTION, held.write);
        curl_easy_setopt(held.handle, CURLOPT_WRITEDATA, held.data);
        release(held);
        it = requests_.erase(it);
        oneAtATime_ = true;
    }
}

bool RequestPipe::send(CURL* handle, WriteCallback write, void* data, std::size_t readAhead) {
    auto request = std::make_unique<Request>();
    request->pipe = this;
    request->order = ++sent_;
    request->readAhead = readAhead;
    request->handle = handle;
    request->write = write;
    request->data = data;
    if (write) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &RequestPipe::gate);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.get());
    }
    if (cap_ > 0) {
        curl_easy_setopt(handle, CURLOPT_SOCKOPTFUNCTION, &boundCappedSocket);
        curl_easy_setopt(handle, CURLOPT_SOCKOPTDATA, &capBuffer_);
    }
    // A request sent while an HTTP/2 connection is being made waits to be a stream on it
    // instead of opening a connection of its own.
    curl_easy_setopt(handle, CURLOPT_PIPEWAIT, 1L);
    if (transfers() >= room()) {
        waiting_.push_back(request.get());  // started in its turn, when a transfer ends
        requests_[handle] = std::move(request);
        return true;
    }
    if (curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
        if (write) {
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, data);
        }
        return false;
    }
    request->added = true;
    requests_[handle] = std::move(request);
    // Start it at once: its request leaves now, not at the next look at the transfers.
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collect();
    return true;
}

std::size_t RequestPipe::room() const {
    return multiplexed_ ? maxConnections * streamsPerConnection : maxConnections;
}

std::size_t RequestPipe::transfers() const {
    return static_cast<std::size_t>(
        std::count_if(requests_.begin(), requests_.end(),
                      [](const auto& r) { return r.second->added && !r.second->done; }));
}

void RequestPipe::start(Request& request) {
    waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), &request), waiting_.end());
    request.added = true;
    if (curl_multi_add_handle(multi_.get(), request.handle) != CURLM_OK) {
        request.done = true;  // failed in its turn, as libcurl's refusal
        request.result = CURLE_FAILED_INIT;
    }
}

void RequestPipe::startWaiting() {
    if (waiting_.empty()) {
        return;
    }
    for (std::size_t running = transfers(); !waiting_.empty() && running < room(); ++running) {
        start(*waiting_.front());
    }
}

void RequestPipe::withdraw(CURL* handle) {
    const auto found = requests_.find(handle);
    if (found == requests_.end()) {
        return;
    }
    if (!found->second->added) {
        waiting_.erase(std::remove(waiting_.begin(), waiting_.end(), found->second.get()),
                       waiting_.end());
    } else if (!found->second->done) {
        curl_multi_remove_handle(multi_.get(), handle);
    }
    if (found->second->write) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, found->second->write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, found->second->data);
    }
    release(*found->second);
    requests_.erase(found);
}

void RequestPipe::release(Request& request) {
    heldBytes_ -= std::min(heldBytes_, request.held.size());
    request.held = {};
}

bool RequestPipe::sendAgain(Request& request, CURLcode result) {
    switch (result) {
        case CURLE_GOT_NOTHING:
        case CURLE_SEND_ERROR:
        case CURLE_RECV_ERROR:
        case CURLE_HTTP2:
        case CURLE_HTTP2_STREAM:
            break;
        default:
            return false;
    }
    long status = 0;
    curl_easy_getinfo(request.handle, CURLINFO_RESPONSE_CODE, &status);
    if (request.open || request.resent || status != 0 || !request.held.empty()) {
        return false;  // an answer came, or someone waits for it: its failure is its own
    }
    request.resent = true;
    return curl_multi_add_handle(multi_.get(), request.handle) == CURLM_OK;
}

void RequestPipe::collect() {
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi_.get(), &left)) {
        if (message->msg != CURLMSG_DONE) {
            continue;
        }
        const auto found = requests_.find(message->easy_handle);
        const CURLcode result = message->data.result;
        // Removed at once: its connection goes back to be used by the next request.
        curl_multi_remove_handle(multi_.get(), message->easy_handle);
        long version = 0;
        curl_easy_getinfo(message->easy_handle, CURLINFO_HTTP_VERSION, &version);
        if (version != 0) {
            multiplexed_ = version >= CURL_HTTP_VERSION_2_0;
        }
        if (found != requests_.end() && !sendAgain(*found->second, result)) {
            found->second->done = true;
            found->second->result = result;
        }
    }
    startWaiting();
}

bool RequestPipe::nearItsEnd(CURL* handle, std::int64_t expected, const RunStart& start) const {
    curl_off_t received = 0;
    curl_off_t length = -1;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
    curl_easy_getinfo(handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
    const std::int64_t whole = length >= 0 ? length : expected;
    if (whole <= 0) {
        return false;
    }
    // A short answer is near its end from the start: the next request leaves with it.
    const std::int64_t left = whole - received;
    if (whole <= shortAnswer || left <= nearBytes) {
        return true;
    }
    // Otherwise by the rate it arrives at since it was let through (a held answer's wait is not
    // its rate).
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start.time).count();
    if (seconds < rateAfter) {
        return false;
    }
    const double rate = static_cast<double>(received - start.received) / seconds;
    return static_cast<double>(left) <= rate * nearSeconds;
}

CURLcode RequestPipe::run(CURL* handle, WriteCallback write, void* data, std::int64_t expected,
                          const NearEnd& nearEnd) {
    endedSilent_ = std::chrono::milliseconds(0);
    if (!holds(handle) && !send(handle, write, data)) {
        return CURLE_FAILED_INIT;
    }
    Request& request = *requests_[handle];
    if (!request.added) {
        start(request);  // its turn has come: it goes out now, whatever waits before it
    }
    RunStart start{std::chrono::steady_clock::now(), 0};
    curl_off_t before = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &before);
    start.received = before;
    bool asked = !nearEnd;
    if (!asked &&
        (request.done ? request.result == CURLE_OK : nearItsEnd(handle, expected, start))) {
        // An answer read ahead whole (or nearly) lets the next request leave before its bytes
        // are taken; they stay held meanwhile, so nothing of it comes before them. One that
        // already failed does not: what follows it is a retry.
        asked = true;
        nearEnd();
    }
    request.open = true;
    auto windowAt = std::chrono::steady_clock::time_point{};
    if (!request.held.empty()) {
        // What was read ahead goes first, as if it arrived now (under a cap it was read while the
        // answer before it was silent, and counted against the cap then).
        std::vector<char> held = std::move(request.held);
        request.held = {};
        heldBytes_ -= std::min(heldBytes_, held.size());
        if (request.write(held.data(), 1, held.size(), request.data) != held.size()) {
            if (!request.done) {
                curl_multi_remove_handle(multi_.get(), handle);
            }
            request.done = true;
            request.result = CURLE_WRITE_ERROR;
        }
    }
    if (!request.done && request.write && request.heldPaused) {
        // What arrived while it was held reaches the write callback now (inside this call). A
        // request that was never paused may still wait for a connection: it has none to resume.
        request.heldPaused = false;
        if (const CURLcode resumed = curl_easy_pause(handle, CURLPAUSE_CONT); resumed != CURLE_OK) {
            // The callback refused the held bytes: the transfer ends as if it had refused them
            // while they arrived.
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = resumed;
        }
    }
    curl_off_t seen = before;
    auto lastBytes = std::chrono::steady_clock::now();
    bool silent = false;
    while (!request.done) {
        if (!resumeUnderCap(request)) {
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = CURLE_WRITE_ERROR;
            break;
        }
        int running = 0;
        // The window follows the round trip, which a busy link lengthens.
        if (cap_ > 0 && std::chrono::steady_clock::now() - windowAt > windowEvery &&
            clampWindow(handle, 0, cap_)) {
            windowAt = std::chrono::steady_clock::now();  // not before it has a connection
        }
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = CURLE_OUT_OF_MEMORY;
            break;
        }
        collect();
        if (request.done) {
            if (!asked && request.result == CURLE_OK) {
                // An answer that came whole at once: the next requests leave before the
                // receiver finishes it.
                asked = true;
                nearEnd();
            }
            break;
        }
        if (!asked && nearItsEnd(handle, expected, start)) {
            asked = true;
            nearEnd();
            continue;
        }
        curl_off_t now = 0;
        curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &now);
        const auto time = std::chrono::steady_clock::now();
        if (now != seen || request.overCap) {
            seen = now;
            lastBytes = time;  // a wait for the cap is not the server's silence
            if (silent) {
                silent = false;
                toldSilence_(false);
            }
        } else if (!silent && toldSilence_ && time - lastBytes >= silenceAfter_) {
            silent = true;
            toldSilence_(true);
        }
        const std::chrono::milliseconds limit =
            silenceLimit_ ? silenceLimit_() : std::chrono::milliseconds(0);
        if (limit.count() > 0 && time - lastBytes >= limit) {
            // Judged from the last byte, not from a rate averaged over the seconds before it.
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = CURLE_OPERATION_TIMEDOUT;
            endedSilent_ = limit;
            break;
        }
        if (requests_.size() > 1) {
            whileSilent(request, time - lastBytes);
        }
        int wait = pollMilliseconds;
        if (request.overCap) {
            wait = static_cast<int>(std::min<long long>(wait, capWait().count()));
        }
        if (requests_.size() > 1) {
            wait = std::min(wait, static_cast<int>(quietBeforeReading.count() / 2));
        }
        const auto waitUntil = [&](std::chrono::steady_clock::time_point at) {
            const auto due = std::chrono::ceil<std::chrono::milliseconds>(at - time).count();
            wait = std::min(wait, std::max(1, static_cast<int>(due)));
        };
        if (toldSilence_ && !silent) {
            waitUntil(lastBytes + silenceAfter_);
        }
        if (limit.count() > 0) {
            waitUntil(lastBytes + limit);
        }
        curl_multi_poll(multi_.get(), nullptr, 0, wait, nullptr);
    }
    const CURLcode result = request.result;
    if (silent) {
        toldSilence_(false);
    }
    curl_off_t received = 0;
    curl_easy_getinfo(handle, CURLINFO_SIZE_DOWNLOAD_T, &received);
    bodyBytes_ += static_cast<std::int64_t>(received);
    withdraw(handle);
    return result;
}

CURLcode RequestPipe::perform(CURL* handle) {
    return run(handle, nullptr, nullptr, 0, {});
}

}  // namespace quarnel
