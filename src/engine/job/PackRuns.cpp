/*
 * Plans Range requests that bring several entries of one pack in a single answer, and unpacks
 * those answers. orderByPack puts a pack's entries side by side in offset order, which packRunAt
 * relies on: it walks forward and stops at the first entry that does not continue the run. The
 * resulting PackRun then steers onPackData, which keeps its place in the answer across calls.
 */
#include "engine/job/PackRuns.h"

#include <QHash>
#include <algorithm>

#include "engine/job/JobTransfer.h"

namespace quarnel {

bool anyFromPacks(const PlanList& plan, std::size_t first, const PackRoute& route) {
    return std::any_of(plan.begin() + static_cast<std::ptrdiff_t>(std::min(first, plan.size())),
                       plan.end(), [&](const File& entry) { return route.uses(entry); });
}

std::size_t orderByPack(PlanList& plan, std::size_t first, const PackRoute& route) {
    if (first >= plan.size()) {
        return first;
    }
    QHash<QString, std::size_t> rank;
    for (std::size_t i = first; i < plan.size(); ++i) {
        if (route.uses(plan[i]) && !rank.contains(plan[i].pack)) {
            // The size before the insertion is the next rank: packs met as B, A, B get B 0 and A
            // 1.
            rank.insert(plan[i].pack, rank.size());
        }
    }
    if (rank.isEmpty()) {
        return first;
    }
    const auto begin = plan.begin() + static_cast<std::ptrdiff_t>(first);
    const auto packed = std::stable_partition(begin, plan.end(),
                                              [&](const File& entry) { return route.uses(entry); });
    std::stable_sort(begin, packed, [&](const File& a, const File& b) {
        const std::size_t x = rank.value(a.pack);
        const std::size_t y = rank.value(b.pack);
        return x != y ? x < y : a.packOffset < b.packOffset;
    });
    return static_cast<std::size_t>(packed - plan.begin());
}

PackRun packRunAt(const PlanList& plan, std::size_t first, std::size_t limit) {
    PackRun run;
    const File& start = plan[first];
    run.firstByte = start.packOffset;
    std::int64_t endByte = start.packOffset + start.size;
    std::int64_t carried = start.size;
    std::size_t i = first + 1;
    for (; i < limit; ++i) {
        const File& entry = plan[i];
        // With entries at 1000 (500 bytes) and 1600 (200 bytes), the gap is 100, the skip is {500,
        // 100} and lastByte becomes 1799. A negative gap means the entry starts inside bytes
        // already asked for, so it begins another run.
        const std::int64_t gap = entry.packOffset - endByte;
        if (entry.pack != start.pack || gap < 0 || gap >= packMergeGap ||
            carried + gap + entry.size > batchLimit) {
            break;
        }
        if (gap > 0) {
            run.skips.push_back(PackRun::Skip{endByte - run.firstByte, gap});
        }
        carried += gap + entry.size;
        endByte = entry.packOffset + entry.size;
    }
    run.end = i;
    run.lastByte = endByte - 1;
    return run;
}

std::size_t onPackData(char* data, std::size_t size, std::size_t count, void* user) {
    auto& answer = *static_cast<PackAnswer*>(user);
    const std::size_t n = size * count;
    if (!answer.checked) {
        answer.checked = true;
        const auto first = static_cast<std::uint64_t>(answer.run->firstByte);
        // Stays -1 when the length is unknown, which matches no run.
        curl_off_t length = -1;
        if (answer.handle) {
            curl_easy_getinfo(answer.handle, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length);
        }
        const bool range = answer.headers.status == 206 && answer.headers.rangeFirst == first;
        const bool wholeIsRange =
            answer.headers.status == 200 && first == 0 && length == answer.run->lastByte + 1;
        if (!range && !wholeIsRange) {
            answer.notTheRange = true;
            // Taking fewer bytes than offered makes libcurl end the transfer; notTheRange tells
            // this stop from a refusal by the receiver.
            return 0;
        }
    }
    const std::vector<PackRun::Skip>& skips = answer.run->skips;
    std::size_t done = 0;
    while (done < n) {
        const std::size_t left = n - done;
        if (answer.nextSkip < skips.size() && answer.position >= skips[answer.nextSkip].at) {
            const PackRun::Skip& skip = skips[answer.nextSkip];
            // A skip may span blocks: if 50 of its 100 bytes end this block, nextSkip stays and
            // the next call drops the other 50.
            const auto skipped = static_cast<std::size_t>(std::min<std::int64_t>(
                static_cast<std::int64_t>(left), skip.at + skip.length - answer.position));
            answer.position += static_cast<std::int64_t>(skipped);
            done += skipped;
            if (answer.position >= skip.at + skip.length) {
                ++answer.nextSkip;
            }
            continue;
        }
        const std::size_t part =
            answer.nextSkip < skips.size()
                ? static_cast<std::size_t>(std::min<std::int64_t>(
                      static_cast<std::int64_t>(left), skips[answer.nextSkip].at - answer.position))
                : left;
        // The receiver gets at most the bytes up to the next skip; if it takes fewer, the whole
        // transfer fails.
        if (onFileData(data + done, 1, part, answer.transfer) != part) {
            return 0;
        }
        answer.position += static_cast<std::int64_t>(part);
        done += part;
    }
    return n;
}

}  // namespace quarnel
