#pragma once

#include <cstddef>

#include "engine/job/StepInput.h"
#include "engine/manifest/File.h"

namespace quarnel {

// The patch part of a fetch step, before the whole files are requested. When patches are on and
// some entry of `plan` has a present file of known digest (File::presentHash) and a known
// length, the server's patch list is read (fetchPatchList); every entry it offers a patch for
// (from that digest to the entry's, smaller than the entry's download) is fetched by a GET of
// its own over the job's connection, shown like a file fetched alone, and applied
// (PatchApplier). The total bar counts the patches' sizes instead of those downloads and moves
// with the bytes that arrive.
//
// A patch that fails in any way (missing, damaged, wrong digest, no room) shows no box: its
// reason goes to EngineContext::patchNotice, the entry stays to be fetched whole and the total
// grows by its download. The entries now in place move to the front of `plan` (the rest keep
// their order); their count is returned. `in.transfer.patchedFiles` and `patchSavedBytes` grow.
std::size_t fetchPatches(const StepInput& in, PlanList& plan);

}  // namespace quarnel
