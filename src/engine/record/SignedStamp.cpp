/*
 * Keeps one timestamp per channel in a small file that only moves forward: keep() caps the new
 * stamp, compares it with what read() finds and replaces the file only when it is larger.
 */
#include "engine/record/SignedStamp.h"

#include <QFile>
#include <algorithm>
#include <cmath>
#include <string>

#include "common/DurableFile.h"
#include "common/StoredStamp.h"

namespace quarnel::SignedStamp {

QString pathFor(const QString& gameFolder, const QString& gameExe, const QString& channel) {
    return besideStoredStamp(
        gameFolder, gameExe,
        channel.isEmpty() ? QStringLiteral("quarnel-signed.dat")
                          : QStringLiteral("quarnel-signed.") + channel + QStringLiteral(".dat"));
}

double read(const QString& file) {
    std::string bytes;
    if (readSmallFile(QFile::encodeName(file).toStdString(), bytes, 8) != 1 || bytes.size() != 8) {
        return 0.0;
    }
    const double stamp = stampOfBytes(bytes);
    // A stored infinity would otherwise outrank every later stamp.
    return std::isfinite(stamp) ? stamp : 0.0;
}

void keep(const QString& file, double newest, std::time_t now, const QString& base) {
    if (!std::isfinite(newest)) {
        return;
    }
    // Capped before the comparison: with 400 kept and a limit of 400, a stamp of 500 writes
    // nothing.
    const double stamp = std::min(newest, stampLimit(now));
    if (stamp <= read(file)) {
        return;
    }
    replaceFileDurably(QFile::encodeName(file).toStdString(), stampBytes(stamp),
                       QFile::encodeName(base).toStdString());
}

}  // namespace quarnel::SignedStamp
