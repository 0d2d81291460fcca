#include "engine/job/lockFolder.h"

#include "engine/disk/GameDirectory.h"
#include "engine/failure/FailureTexts.h"
#include "engine/job/JobPorts.h"
#include "engine/ports/LanguageTexts.h"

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
    // Tag 0: a language switch leaves the text as it is.
    const QString waiting = in.settings.texts
                                ? in.settings.texts->failureText(failureTextOtherUpdate)
                                : builtInFailureText(0, failureTextOtherUpdate);
    in.ports.update().setStatus(0, waiting);
    in.ports.apply();
    lock.lock(in.folder);
    return lock;
}

}  // namespace quarnel
