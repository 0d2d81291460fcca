#pragma once

#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"

namespace quarnel {

class FetchAhead;

// The pack part of the fetch step, from the receiver's current entry: the entries the job's
// PackRoute fetches from packs are moved to the front of the rest of the plan (orderByPack) and
// fetched run by run (packRunAt), each by one single-range GET of its pack whose 206 answer goes
// to the receiver as a batch's would (the bytes between entries left out). An answer that ends
// early, breaks off or stalls is asked again from the entry where it stopped (retries, busy
// answers and mirrors as for batches). A host that answers with anything but the range asked for
// (a 200 with exactly the run's bytes, a whole pack, counts as it) gets no range request again
// for the job; a pack that is missing or too short (404, 410, 416)
// is left for the job: in both cases the entries concerned stay behind the receiver's current
// entry for the rest of the fetch (batches or their own files). Success, with the receiver at
// the first entry not fetched; a digest mismatch under `stopOnMismatch` ends it early, as the
// batches do. Any request sent ahead is withdrawn first.
Outcome<void> fetchPackRuns(const StepInput& in, PlanList& plan, FetchAhead& ahead);

}  // namespace quarnel
