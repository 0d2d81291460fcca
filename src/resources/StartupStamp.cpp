/*
 * Passes the launcher's folder, with symbolic links resolved, to readStoredStamp and returns its
 * result.
 */
#include "resources/StartupStamp.h"

#include <QFileInfo>

#include "common/StoredStamp.h"
#include "resources/ProcessBundle.h"

namespace quarnel {

double readStartupStamp(const QString& gameExecutable) {
    return readStoredStamp(QFileInfo(launcherExecutablePath()).canonicalPath(), gameExecutable);
}

}  // namespace quarnel
