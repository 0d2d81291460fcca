/*
 * Adds the plugin folder beside the running executable to Qt's library paths.
 */
#include "portable/CarriedPlugins.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace quarnel {

void addCarriedPluginPath() {
    const QFileInfo executable(QStringLiteral("/proc/self/exe"));
    // Sections 0 to -2 drop the executable's own name: /opt/q/app gives /opt/q.
    const QString plugins = executable.canonicalFilePath().section(QLatin1Char('/'), 0, -2) +
                            QStringLiteral("/" QUARNEL_LIBRARY_FOLDER "/plugins");
    if (QDir(plugins).exists()) {
        QCoreApplication::addLibraryPath(plugins);
    }
}

}  // namespace quarnel
