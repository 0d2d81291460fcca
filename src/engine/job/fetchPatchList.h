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
// for it), where patches are on and nothing is sent ahead of it already: together with the list
// of an installed folder, so that the patch list's round trip is the list's own. Over plain HTTP
// it goes on a connection of its own at once (over HTTPS it waits to be a stream beside the
// list's). Withdrawn when the list turns out unchanged.
void sendPatchListAhead(const StepInput& in);

}  // namespace quarnel
