#include "resources/StartupStamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>
#include <bit>

#include "resources/ProcessBundle.h"
#include "resources/ResourceError.h"

namespace quarnel {

double readStartupStamp(const QString& gameExecutable) {
    const QString launcherFolder = QFileInfo(launcherExecutablePath()).canonicalPath();
    QString gameFolder = gameExecutable;
    gameFolder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    gameFolder.truncate(gameFolder.lastIndexOf(QLatin1Char('/')) + 1);
    const QString location = QDir(launcherFolder).filePath(gameFolder + QStringLiteral("data.dat"));

    if (!QFileInfo::exists(location)) {
        return 0.0;
    }
    QFile file(location);
    if (!file.open(QIODevice::ReadOnly)) {
        throw ResourceError(
            QStringLiteral("Cannot open %1: %2").arg(location, file.errorString()).toStdString());
    }
    char bytes[8] = {};
    if (file.read(bytes, sizeof bytes) < 0) {
        throw ResourceError(
            QStringLiteral("Cannot read %1: %2").arg(location, file.errorString()).toStdString());
    }
    return std::bit_cast<double>(qFromLittleEndian<quint64>(bytes));
}

}  // namespace quarnel
