#pragma once

#include "engine/manifest/File.h"

namespace quarnel {

class UpdateJob;

// The check step: decides with one worker (TCheckerThread) per thread of the engine's pool which
// entries of `plan` are current and removes them; the rest, in their order, are to be fetched and
// their sizes are summed into the job's bytes to fetch. Critical entries move to the front first
// and are always hashed; in check mode 0 every existing file is hashed, in mode 1 ordinary files
// whose timestamp is not newer than `storedStamp` count as current unread; an existing `once` file
// is always current.
void runCheck(UpdateJob& job, PlanList& plan, int checkMode, double storedStamp);

}  // namespace quarnel
