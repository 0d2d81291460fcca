/*
 * Supplies the defaults a new EngineContext takes from the running process: executable, working
 * folder and process id.
 */
#include "engine/job/EngineContext.h"

#include "common/AppImagePath.h"

#include <unistd.h>
#include <QDir>
#include <QFileInfo>

namespace quarnel {

QString EngineContext::defaultLauncherPath() {
    const QString appImage = runningAppImage();
    if (!appImage.isEmpty()) {
        return appImage;
    }
    return QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
}

QString EngineContext::defaultGameFolder() {
    // Read once, as the context is constructed; a later change of working folder does not reach
    // it.
    return QDir::currentPath();
}

std::int64_t EngineContext::defaultProcessId() {
    return static_cast<std::int64_t>(::getpid());
}

}  // namespace quarnel
