/*
 * Tries the lock without blocking first, so the status line changes only when the job really has
 * to wait.
 */
#include "engine/job/lockFolder.h"

#include "engine/disk/GameDirectory.h"
#include "engine/job/JobPorts.h"
#include "engine/ports/TextId.h"

namespace quarnel {

Outcome<FolderLock> lockFolder(const StepInput& in) {
    FolderLock lock;
    if (lock.tryLock(in.folder) != FolderLock::Result::Busy) {
        return lock;
    }
    if (!in.context.waitForFolder) {
        Failure busy{FailureKind::FolderBusy};
        busy.path = in.folder.rootPath();
        return busy;
    }
    // Applied before the blocking call, or the line would show only after the wait.
    in.ports.update().setStatus(StatusLine::of(textOtherUpdate));
    in.ports.apply();
    lock.lock(in.folder);
    return lock;
}

}  // namespace quarnel
