#pragma once

#include <QString>
#include <chrono>

#include "engine/job/JobSummary.h"

namespace quarnel {

// quarnel-update's closing line, printed at the end of every run that started a job, for logs
// and scripts: "Summary: C files checked, T to fetch, F fetched, X failed, B bytes received,
// S.S s"; in a run that applied patches, "P patched, Y bytes saved by patches, " comes before the
// time. Figures are plain numbers (no grouping, '.' as decimal mark) whatever the locale.
QString runSummary(const JobSummary& summary, std::chrono::steady_clock::duration taken);

}  // namespace quarnel
