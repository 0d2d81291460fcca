#pragma once

#include "engine/disk/FolderLock.h"
#include "engine/failure/Outcome.h"
#include "engine/job/StepInput.h"

namespace quarnel {

// The job's first step: takes the game folder's lock, held for the whole job. When another job
// holds it, the status line says that another update of this game is running and, with
// EngineContext::waitForFolder, the step waits until that job ends; without, it fails with
// FolderBusy at once. A folder whose lock cannot be made (not writable) is not locked: the job
// goes on and meets the folder's own failures.
Outcome<FolderLock> lockFolder(const StepInput& in);

}  // namespace quarnel
