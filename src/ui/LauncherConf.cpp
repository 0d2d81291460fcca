/*
 * Locates the player's settings file and reads it line by line into a structure that starts with
 * the defaults.
 */
#include "ui/LauncherConf.h"

#include <QFile>

#include "engine/transfer/parseRate.h"
#include "ui/UserDirs.h"

namespace quarnel {

QString launcherConfPath(const QString& home) {
    return configHome(home) + QStringLiteral("/quarnel/launcher.conf");
}

LauncherConf readLauncherConf(const QString& path) {
    LauncherConf conf;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return conf;
    }
    // A settings file of a few lines; anything longer is not read further.
    const QByteArray text = file.read(64 * 1024);
    for (const QByteArray& raw : text.split('\n')) {
        const QByteArray line = raw.trimmed();
        // Only the first '=' splits, so a value may contain more of them. "limit-rate = 500K"
        // gives "limit-rate" and "500K".
        const qsizetype equals = line.indexOf('=');
        if (line.isEmpty() || line.startsWith('#') || equals < 0) {
            continue;
        }
        const QByteArray key = line.left(equals).trimmed();
        const QByteArray value = line.mid(equals + 1).trimmed();
        if (key == "limit-rate") {
            // If the key is repeated the last line wins, even when its value is no rate and sets
            // 0.
            conf.limitRate = parseRate(value.toStdString()).value_or(0);
        }
    }
    return conf;
}

}  // namespace quarnel
