#include <unordered_map>
#include <unordered_set>

#include "engine/job/UpdateJob.h"
#include "engine/job/fetchPlan.h"
#include "engine/job/keepRecord.h"

namespace quarnel {

void UpdateJob::askPastCaches(const FileSet& listed, PlanList& fetched) {
    if (context.stopRequested()) {
        return;
    }
    // The list's entries whose mismatch stands and whose answer came through a cache, each
    // once, in the list's order; they are no longer counted as mismatched while they are asked
    // again (the receiver tells them anew if the fresh copy fails as well).
    PlanList again;
    std::vector<Failure> before;
    {
        std::lock_guard lock(mismatchLock);
        std::unordered_set<std::string> standing;
        for (const Failure& notice : mismatchNotices) {
            std::string path = diskPathOf(notice.path);
            if (transfer.passedCache.contains(path)) {
                standing.insert(std::move(path));
            }
        }
        for (const File& entry : listed) {
            if (standing.erase(diskPathOf(entry.path)) != 0) {
                again.push_back(entry);
            }
        }
        if (again.empty()) {
            return;
        }
        before = std::exchange(mismatchNotices, {});
        for (const File& entry : again) {
            mismatched.erase(diskPathOf(entry.path));
        }
    }
    transfer.pastCaches = true;
    if (transfer.handle) {
        curl_easy_reset(transfer.handle.get());  // the fetch's last request may have been a POST
    }
    transfer.receiver.begin(&again, 0, again.size());
    const std::int64_t sentBefore = transfer.pipe.bodyBytes();
    const int mismatchesBefore = transfer.receiver.hashMismatches();
    const Outcome<void> asked = fetchPlan(stepInput(), again, true);
    transfer.pastCaches = false;
    summary.bytes += transfer.pipe.bodyBytes() - sentBefore;
    const std::size_t reached = asked ? again.size() : transfer.receiver.current();
    const auto failedAgain =
        static_cast<std::size_t>(transfer.receiver.hashMismatches() - mismatchesBefore);
    summary.fetched += reached > failedAgain ? reached - failedAgain : 0;

    std::unordered_map<std::string, std::size_t> placeOf;
    for (std::size_t i = 0; i < again.size(); ++i) {
        placeOf.emplace(diskPathOf(again[i].path), i);
    }
    std::unordered_set<std::string> inFetched;
    for (const File& entry : fetched) {
        inFetched.insert(diskPathOf(entry.path));
    }
    std::lock_guard lock(mismatchLock);
    // A file that failed again is told as it was first; what the fetch did not reach (it failed,
    // or was stopped) keeps its mismatch, and the fetch's own failure is not told: the mismatch
    // says what is wrong with the file.
    mismatchNotices.clear();
    for (const Failure& notice : before) {
        const std::string path = diskPathOf(notice.path);
        const auto place = placeOf.find(path);
        const bool reachedIt = place != placeOf.end() && place->second < reached;
        if (!reachedIt || mismatched.contains(path)) {
            mismatched.insert(path);
            mismatchNotices.push_back(notice);
        }
    }
    // The install record takes what is now in place.
    for (std::size_t i = 0; i < reached; ++i) {
        const std::string path = diskPathOf(again[i].path);
        if (!mismatched.contains(path) && !inFetched.contains(path)) {
            fetched.push_back(again[i]);
        }
    }
}

}  // namespace quarnel
