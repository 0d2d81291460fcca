#pragma once

#include <optional>

#include "engine/manifest/File.h"

namespace quarnel {

// Moves the critical entries to the front; they keep their order among themselves, the others
// do not.
void moveCriticalFirst(PlanList& plan);

// Moves every entry larger than the single-fetch threshold in front of the others (the large ones
// keep their order among themselves, the others do not), then every other entry over
// slowBatchEntry in front of the smaller ones, both keeping their order.
void orderForFetch(PlanList& plan);

// The greatest timestamp (as a double) of the plan, the list's closing 0.0 taking part; the first
// of equal ones wins and a later entry replaces it only when strictly greater. Nothing for an
// empty plan.
std::optional<double> newestTimestamp(const PlanList& plan);

}  // namespace quarnel
