#include "engine/transfer/RequestPipe.h"

#include <algorithm>
#include <chrono>
#include <new>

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

}  // namespace

RequestPipe::RequestPipe() : multi_(curl_multi_init()) {
    if (!multi_) {
        throw std::bad_alloc();
    }
}

RequestPipe::~RequestPipe() {
    for (const auto& [handle, request] : requests_) {
        curl_multi_remove_handle(multi_.get(), handle);
    }
}

std::size_t RequestPipe::gate(char* bytes, std::size_t size, std::size_t count, void* user) {
    Request& request = *static_cast<Request*>(user);
    const std::size_t n = size * count;
    if (!request.open) {
        if (request.held.size() + n > request.readAhead) {
            return CURL_WRITEFUNC_PAUSE;  // delivered again once the request is run
        }
        request.held.insert(request.held.end(), bytes, bytes + n);
        return n;
    }
    return request.write(bytes, size, count, request.data);
}

bool RequestPipe::send(CURL* handle, WriteCallback write, void* data, std::size_t readAhead) {
    auto request = std::make_unique<Request>();
    request->readAhead = readAhead;
    request->handle = handle;
    request->write = write;
    request->data = data;
    if (write) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &RequestPipe::gate);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, request.get());
    }
    if (curl_multi_add_handle(multi_.get(), handle) != CURLM_OK) {
        if (write) {
            curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, write);
            curl_easy_setopt(handle, CURLOPT_WRITEDATA, data);
        }
        return false;
    }
    requests_[handle] = std::move(request);
    // Start it at once: its request leaves now, not at the next look at the transfers.
    int running = 0;
    curl_multi_perform(multi_.get(), &running);
    collect();
    return true;
}

void RequestPipe::withdraw(CURL* handle) {
    const auto found = requests_.find(handle);
    if (found == requests_.end()) {
        return;
    }
    if (!found->second->done) {
        curl_multi_remove_handle(multi_.get(), handle);
    }
    if (found->second->write) {
        curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, found->second->write);
        curl_easy_setopt(handle, CURLOPT_WRITEDATA, found->second->data);
    }
    requests_.erase(found);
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
        if (found != requests_.end()) {
            found->second->done = true;
            found->second->result = result;
        }
    }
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
    if (!holds(handle) && !send(handle, write, data)) {
        return CURLE_FAILED_INIT;
    }
    Request& request = *requests_[handle];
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
    if (!request.held.empty()) {
        // What was read ahead goes first, as if it arrived now.
        std::vector<char> held = std::move(request.held);
        request.held = {};
        if (request.write(held.data(), 1, held.size(), request.data) != held.size()) {
            if (!request.done) {
                curl_multi_remove_handle(multi_.get(), handle);
            }
            request.done = true;
            request.result = CURLE_WRITE_ERROR;
        }
    }
    if (!request.done && request.write) {
        // What arrived while it was held reaches the write callback now (inside this call).
        if (const CURLcode resumed = curl_easy_pause(handle, CURLPAUSE_CONT); resumed != CURLE_OK) {
            // The callback refused the held bytes: the transfer ends as if it had refused them
            // while they arrived.
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = resumed;
        }
    }
    while (!request.done) {
        int running = 0;
        if (curl_multi_perform(multi_.get(), &running) != CURLM_OK) {
            curl_multi_remove_handle(multi_.get(), handle);
            request.done = true;
            request.result = CURLE_OUT_OF_MEMORY;
            break;
        }
        collect();
        if (request.done) {
            break;
        }
        if (!asked && nearItsEnd(handle, expected, start)) {
            asked = true;
            nearEnd();
            continue;
        }
        curl_multi_poll(multi_.get(), nullptr, 0, pollMilliseconds, nullptr);
    }
    const CURLcode result = request.result;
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
