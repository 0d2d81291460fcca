#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/record/KeptList.h"
#include "engine/transfer/CallbackGuard.h"

namespace quarnel {

// What the list download brought: the list's exact (decoded) bytes and the validators the server
// sent with them, or, when the server answered 304 to the validators it was asked with, nothing
// but that fact.
struct FetchedList {
    std::string bytes;
    ListValidators validators;
    bool unchanged = false;     // 304: the copy the validators came from is still the list
    std::int64_t received = 0;  // the body's bytes as they came (compressed), 0 for a 304
};

// The list download: fetches files.xml from the base address with the transfer's handle, showing
// how much has arrived (status "downloading list", both bars, transfer text, rate; the figures
// count the bytes received, which are fewer than the list's when the server compresses it).
// With `ask` (validators of a kept copy), the request is conditional (If-None-Match,
// If-Modified-Since) and a 304 answer is `unchanged`. The list is asked for gzip-compressed and
// decoded as it arrives. Its bytes on success; otherwise ListDownload (the libcurl failure, or the
// status of an answer outside 2xx, whose body is never kept; a 304 to a request without
// validators too) or ListTooLarge (the announced length, or the decoded length, passed
// EngineContext::maxManifestBytes), naming the address (not yet shown). A 503 with a
// Retry-After of at most 30 s is asked again after it, as RetryRule allows.
Outcome<FetchedList> fetchList(const StepInput& in, const ListValidators* ask = nullptr);

// The state of one list download, handed to its libcurl callbacks.
struct ListDownload {
    explicit ListDownload(const StepInput& step) : in(step) {}

    const StepInput& in;
    std::string bytes;
    ListValidators validators;  // of the last answer whose head arrived
    bool tooLarge = false;
    // The bytes received when the list's progress was last shown, and when that was: pieces
    // arrive 16 KiB at a time, and the window is asked to show at most one a frame.
    std::int64_t shownLength = 0;
    std::chrono::steady_clock::time_point shownAt;
    CallbackGuard guard;  // what the callbacks threw, rethrown once the transfer returned
};

// libcurl callbacks of the list download; `download` is the ListDownload.
std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* download);
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* download);
// Shows how much of the list has arrived (the status line's transfer text, both bars, the rate):
// the bytes received so far, compressed as they came.
void showManifestProgress(ListDownload& download);

}  // namespace quarnel
