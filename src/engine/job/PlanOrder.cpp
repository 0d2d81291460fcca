/*
 * Reorders a plan in place for the steps that walk it, and finds its newest timestamp.
 */
#include "engine/job/PlanOrder.h"

#include <algorithm>
#include <utility>

namespace quarnel {

void moveCriticalFirst(PlanList& plan) {
    std::size_t k = 0;
    while (k < plan.size() && plan[k].critical) {
        ++k;
    }
    // Entries before k are critical, those from k to i are not. With capitals critical, a B c D
    // becomes B a c D, then B D c a.
    for (std::size_t i = k + 1; i < plan.size(); ++i) {
        if (plan[i].critical) {
            std::swap(plan[k], plan[i]);
            ++k;
        }
    }
}

void orderForFetch(PlanList& plan) {
    std::size_t k = 0;
    while (k < plan.size() && plan[k].size > singleFetchThreshold) {
        ++k;
    }
    for (std::size_t i = k + 1; i < plan.size(); ++i) {
        if (plan[i].size > singleFetchThreshold) {
            std::swap(plan[k], plan[i]);
            ++k;
        }
    }
    // Starts at k, so the large entries already in front stay where they are.
    std::stable_partition(plan.begin() + static_cast<std::ptrdiff_t>(k), plan.end(),
                          [](const File& entry) { return entry.size > slowBatchEntry; });
}

std::optional<double> newestTimestamp(const PlanList& plan) {
    if (plan.empty()) {
        return std::nullopt;
    }
    double newest = plan.front().timestampValue();
    for (std::size_t i = 1; i < plan.size(); ++i) {
        const double t = plan[i].timestampValue();
        if (t > newest) {
            newest = t;
        }
    }
    // The closing end marker of the plan counts with 0.0.
    if (0.0 > newest) {
        // Reached only when every timestamp is negative; the result is never below 0.0.
        newest = 0.0;
    }
    return newest;
}

}  // namespace quarnel
