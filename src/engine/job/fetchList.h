#pragma once

#include <chrono>
#include <cstddef>
#include <string>

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"

namespace quarnel {

// The list download: fetches files.xml from the base address with the transfer's handle, showing
// how much has arrived (status "downloading list", both bars, transfer text, rate). Its exact
// bytes on success; otherwise ListDownload (the libcurl failure, or the status of an answer
// outside 2xx, whose body is never kept) or ListTooLarge (the announced or
// received length passed EngineContext::maxManifestBytes), naming the address (not yet shown).
Outcome<std::string> fetchList(const StepInput& in);

// The state of one list download, handed to its libcurl callbacks.
struct ListDownload {
    explicit ListDownload(const StepInput& step) : in(step) {}

    const StepInput& in;
    std::string bytes;
    bool tooLarge = false;
    // The list's length when its progress was last shown, and when that was: pieces arrive
    // 16 KiB at a time, and the window is asked to show at most one a frame.
    std::size_t shownLength = 0;
    std::chrono::steady_clock::time_point shownAt;
};

// libcurl callbacks of the list download; `download` is the ListDownload.
std::size_t onManifestData(char* data, std::size_t size, std::size_t count, void* download);
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* download);
// Shows how much of the list has arrived (the status line's transfer text, both bars, the rate).
void showManifestProgress(ListDownload& download);

}  // namespace quarnel
