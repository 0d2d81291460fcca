#pragma once

#include <cstddef>

#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"
#include "engine/transfer/RequestEnd.h"

namespace quarnel {

class FetchAhead;

// The entries [first, end) of `plan` from a host without a batch endpoint, received as one
// batch: a GET of each entry's .bz2 file, run in order on the job's handle through the job's
// pipe, their answers handed to the receiver back to back as download.php would send them (so
// that small entries are decoded in parallel, as a batch's are). Near each answer's end the
// GETs after it are sent ahead (`ahead`). Stops at the first GET that fails or is refused: the
// receiver says how it ended, and `at` is the entry to fetch alone next (with its retries).
RequestEnd fetchGets(const StepInput& in, PlanList& plan, FetchAhead& ahead, std::size_t first,
                     std::size_t end, bool parallel);

}  // namespace quarnel
