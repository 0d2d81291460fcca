/*
 * Works out where the game's executable lies and whether a file is already mapped into this
 * process. Mapped files and the tested path are both brought to canonical form, so symbolic links
 * do not hide a match.
 */
#include "ui/GameStart.h"

#include <QFile>
#include <QFileInfo>
#include <QSet>

namespace quarnel {

QString gamePath(const QString& launcherPath, const QString& gameExecutable) {
    // Without a slash lastIndexOf gives -1, the folder is empty and the result stays relative.
    // "/opt/q/start" with "bin\game" gives "/opt/q/bin/game".
    const QString folder = launcherPath.left(launcherPath.lastIndexOf(u'/') + 1);
    QString game = gameExecutable;
    game.replace(u'\\', u'/');
    return folder + game;
}

QStringList loadedModules() {
    QStringList modules;
    QFile maps(QStringLiteral("/proc/self/maps"));
    if (!maps.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return modules;
    }
    QSet<QString> seen;
    // Files under /proc report no size: read to the end instead of testing for it.
    const QList<QByteArray> lines = maps.readAll().split('\n');
    for (const QByteArray& raw : lines) {
        // address perms offset dev inode pathname
        const QString line = QString::fromLocal8Bit(raw).trimmed();
        const qsizetype slash = line.indexOf(u'/');
        if (slash < 0) {
            continue;
        }
        QString path = line.mid(slash);
        if (path.endsWith(QStringLiteral(" (deleted)"))) {
            // Linux adds this ten-character ending when the mapped file has since been removed.
            path.chop(10);
        }
        if (!seen.contains(path)) {
            seen.insert(path);
            // A file that is gone has no canonical path, so its path from the map is kept.
            const QString canonical = QFileInfo(path).canonicalFilePath();
            modules.append(canonical.isEmpty() ? path : canonical);
        }
    }
    return modules;
}

bool isLoadedModule(const QString& path, const QStringList& modules) {
    const QString canonical = QFileInfo(path).canonicalFilePath();
    return !canonical.isEmpty() && modules.contains(canonical);
}

}  // namespace quarnel
