#include "engine/record/SignedStamp.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <string>

#include "common/DurableFile.h"
#include "common/StoredStamp.h"

namespace quarnel::SignedStamp {

QString pathFor(const QString& gameFolder, const QString& gameExe, const QString& channel) {
    return QFileInfo(storedStampPath(gameFolder, gameExe))
        .dir()
        .filePath(channel.isEmpty() ? QStringLiteral("quarnel-signed.dat")
                                    : QStringLiteral("quarnel-signed.") + channel + ".dat");
}

double read(const QString& file) {
    std::string bytes;
    if (readSmallFile(QFile::encodeName(file).toStdString(), bytes, 8) != 1 || bytes.size() != 8) {
        return 0.0;
    }
    std::uint64_t bits = 0;
    for (std::size_t i = 8; i-- > 0;) {
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    const double stamp = std::bit_cast<double>(bits);
    return std::isfinite(stamp) ? stamp : 0.0;
}

void keep(const QString& file, double newest, std::time_t now) {
    if (!std::isfinite(newest)) {
        return;
    }
    const double stamp = std::min(newest, stampLimit(now));
    if (stamp <= read(file)) {
        return;
    }
    std::uint64_t bits = std::bit_cast<std::uint64_t>(stamp);
    std::string bytes(8, '\0');
    for (char& b : bytes) {
        b = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    replaceFileDurably(QFile::encodeName(file).toStdString(), bytes);
}

}  // namespace quarnel::SignedStamp
