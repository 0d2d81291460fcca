/*
 * Locates, reads and writes the 8-byte stamp in data.dat, and measures stamps against the clock.
 * The path functions build on one another, so the stamp and its neighbouring files share one
 * folder. Neither reading nor writing applies the limit; a caller has to ask stampLimit or
 * trustedStamp itself.
 */
#include "common/StoredStamp.h"

#include <QFile>
#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

#include "common/DurableFile.h"

namespace quarnel {

QString gameExeFolder(const QString& gameExe) {
    // With neither character present both searches give -1, so cut + 1 is 0 and the folder is
    // empty. For "bin\game.exe" cut is 3 and the result "bin/".
    const qsizetype cut =
        std::max(gameExe.lastIndexOf(QLatin1Char('\\')), gameExe.lastIndexOf(QLatin1Char(':')));
    QString folder = gameExe.left(cut + 1);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QString storedStampPath(const QString& launcherFolder, const QString& gameExe) {
    QString base = launcherFolder;
    // An empty launcher folder gets no slash, which would turn a relative path into one from the
    // root.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + gameExeFolder(gameExe) + QStringLiteral("data.dat");
}

QString besideStoredStamp(const QString& launcherFolder, const QString& gameExe,
                          const QString& name) {
    const QString stamp = storedStampPath(launcherFolder, gameExe);
    return stamp.left(stamp.size() - QStringLiteral("data.dat").size()) + name;
}

double readStoredStamp(const QString& launcherFolder, const QString& gameExe) {
    const QString path = storedStampPath(launcherFolder, gameExe);
    std::string bytes;
    const int read = readSmallFile(QFile::encodeName(path).toStdString(), bytes, 8);
    if (read < 0) {
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\". " +
                                 std::strerror(errno));
    }
    return stampOfBytes(bytes);
}

std::string stampBytes(double stamp) {
    std::uint64_t bits = std::bit_cast<std::uint64_t>(stamp);
    std::string bytes(8, '\0');
    // Shifting puts the low byte first whatever the machine's own byte order.
    for (char& b : bytes) {
        b = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    return bytes;
}

double stampOfBytes(std::string_view bytes) {
    std::uint64_t bits = 0;
    // Runs from the last byte present down to the first: bytes 01 02 give the bits 0x0201, and
    // empty input gives 0.0.
    for (std::size_t i = std::min<std::size_t>(bytes.size(), 8); i-- > 0;) {
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    return std::bit_cast<double>(bits);
}

void writeStoredStamp(const QString& launcherFolder, const QString& gameExe, double stamp) {
    const QString path = storedStampPath(launcherFolder, gameExe);
    if (!replaceFileDurably(QFile::encodeName(path).toStdString(), stampBytes(stamp),
                            QFile::encodeName(launcherFolder).toStdString())) {
        throw std::runtime_error("Cannot create file \"" + path.toStdString() + "\". " +
                                 std::strerror(errno));
    }
}

// For now = 86400 this is 25569 + 1 + 1 = 25571.
double stampLimit(std::time_t now) {
    // Days since 1899-12-30 00:00 UTC, the unit of the list's timestamps; 25569 is 1970-01-01.
    return 25569.0 + static_cast<double>(now) / 86400.0 + 1.0;
}

bool trustedStamp(double stamp, std::time_t now) {
    // The finite test is needed for negative infinity, which would pass the comparison.
    return std::isfinite(stamp) && stamp <= stampLimit(now);
}

}  // namespace quarnel
