#pragma once

#include <QString>

#include "engine/job/StepInput.h"
#include "engine/patch/PatchList.h"

namespace quarnel {

// Downloads `<address>patches.xml` (at most 16 MiB) over the job's connection; when the launcher
// carries the operator's key, also `patches.xml.sig`, which must verify the list with that key.
// A list that is missing, too large, unsigned or wrongly signed is an empty list: every file is
// then fetched whole. `why` receives the reason when a list was there but is not used.
PatchList fetchPatchList(const StepInput& in, QString& why);

// Sends the GET of the patch list ahead through the job's pipe (held until fetchPatchList asks
// for it), where patches are on and nothing is sent ahead of it already: for an update of an
// installed folder whose list changed, so that the patch list's round trip overlaps the list's
// end and the check.
void sendPatchListAhead(const StepInput& in);

}  // namespace quarnel
