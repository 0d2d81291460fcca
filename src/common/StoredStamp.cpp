/*
 * Keeps one double in a small file beside the game program. Reading and writing both get the
 * file's place from storedStampPath, and both move the value byte by byte, so the file's layout
 * does not depend on the machine's byte order.
 */
#include "common/StoredStamp.h"

#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <stdexcept>

namespace quarnel {

QString gameExeFolder(const QString& gameExe) {
    // lastIndexOf gives -1 when nothing is found, so a bare "game.exe" yields left(0), an empty
    // folder. For "bin\game.exe" the cut is 3 and the result "bin/".
    const qsizetype cut =
        std::max(gameExe.lastIndexOf(QLatin1Char('\\')), gameExe.lastIndexOf(QLatin1Char(':')));
    QString folder = gameExe.left(cut + 1);
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return folder;
}

QString storedStampPath(const QString& launcherFolder, const QString& gameExe) {
    QString base = launcherFolder;
    // An empty launcher folder stays empty: adding '/' would turn a relative path into one from
    // the root.
    if (!base.isEmpty() && !base.endsWith(QLatin1Char('/'))) {
        base += QLatin1Char('/');
    }
    return base + gameExeFolder(gameExe) + QStringLiteral("data.dat");
}

double readStoredStamp(const QString& launcherFolder, const QString& gameExe) {
    const QString path = storedStampPath(launcherFolder, gameExe);
    if (!QFileInfo::exists(path)) {
        return 0.0;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw std::runtime_error("Cannot open file \"" + path.toStdString() + "\". " +
                                 file.errorString().toStdString());
    }
    // Zeroed first, so bytes that a short file does not supply count as 0.
    std::array<char, 8> bytes{};
    const qint64 got = file.read(bytes.data(), 8);
    if (got < 0) {
        throw std::runtime_error("Cannot read file \"" + path.toStdString() + "\". " +
                                 file.errorString().toStdString());
    }
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        // Starts from the last byte, the most significant. The cast to an unsigned type matters: a
        // negative char such as 0xF0 would otherwise set all the higher bits too.
        bits = (bits << 8) | static_cast<std::uint8_t>(bytes[i]);
    }
    return std::bit_cast<double>(bits);
}

void writeStoredStamp(const QString& launcherFolder, const QString& gameExe, double stamp) {
    const QString path = storedStampPath(launcherFolder, gameExe);
    std::uint64_t bits = std::bit_cast<std::uint64_t>(stamp);
    std::array<char, 8> bytes{};
    for (char& b : bytes) {
        b = static_cast<char>(bits & 0xff);
        bits >>= 8;
    }
    QFile file(path);
    // flush() hands Qt's buffered bytes to the system here, where a failure can still be reported;
    // close() returns nothing.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        file.write(bytes.data(), 8) != 8 || !file.flush()) {
        throw std::runtime_error("Cannot create file \"" + path.toStdString() + "\". " +
                                 file.errorString().toStdString());
    }
    file.close();
}

}  // namespace quarnel
