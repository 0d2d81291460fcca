/*
 * Checks $APPIMAGE against the place of the running executable, so that a value inherited from
 * another program's AppImage is not used.
 */
#include "common/AppImagePath.h"

#include <QDir>
#include <QFileInfo>

namespace quarnel {

QString trustedAppImage(const QString& appImage, const QString& appDir, const QString& executable) {
    if (appImage.isEmpty() || appDir.isEmpty() || executable.isEmpty()) {
        return {};
    }
    QString folder = QFileInfo(appDir).canonicalFilePath();
    if (folder.isEmpty()) {
        folder = QDir::cleanPath(appDir);
    }
    if (!folder.endsWith(u'/')) {
        // Without the closing slash, the folder "/tmp/app" would also match "/tmp/app2/launcher".
        folder += u'/';
    }
    return QDir::cleanPath(executable).startsWith(folder) ? appImage : QString();
}

QString runningAppImage() {
    // An executable path that cannot be resolved is empty, which gives an empty result.
    return trustedAppImage(qEnvironmentVariable("APPIMAGE"), qEnvironmentVariable("APPDIR"),
                           QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath());
}

}  // namespace quarnel
