/*
 * Puts a start icon for a program on the user's desktop and into the applications folder. The
 * picture is written first, because the entry names it only if that worked; the same entry text
 * then goes to both folders. In each folder, entries with an identical Exec line under another
 * name are removed after the new one has been written. A failed write does not stop the later
 * steps.
 */
#include "ui/CreateDesktopIcon.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>

#include "ui/DesktopEntry.h"
#include "ui/UserDirs.h"

namespace quarnel {

namespace {

// QSaveFile writes to a temporary file and puts it in place of `path` on commit, so a failed write
// leaves an existing file as it was. The mode 0755 is set afterwards, and its failure does not
// change the result.
bool writeFile(const QString& path, const QByteArray& bytes, bool executable) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit()) {
        return false;
    }
    if (executable) {
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                        QFileDevice::ExeOwner | QFileDevice::ReadGroup |
                                        QFileDevice::ExeGroup | QFileDevice::ReadOther |
                                        QFileDevice::ExeOther);
    }
    return true;
}

// Takes the address variable as enough; otherwise it looks for the socket "bus" in the runtime
// folder. It tests only that these exist and does not connect.
bool sessionBusAvailable() {
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS")) {
        return true;
    }
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    return !runtime.isEmpty() && QFileInfo::exists(runtime + QStringLiteral("/bus"));
}

// GNOME shows a desktop entry as a launcher only once it is marked trusted. gio stores the mark
// through the session bus; without one it would try to start a bus of its own, so it is skipped.
void markTrusted(const QString& path) {
    const QString gio = QStandardPaths::findExecutable(QStringLiteral("gio"));
    if (gio.isEmpty() || !sessionBusAvailable()) {
        return;
    }
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.setStandardOutputFile(QProcess::nullDevice());
    process.start(gio, {QStringLiteral("set"), path, QStringLiteral("metadata::trusted"),
                        QStringLiteral("true")});
    // Blocks the caller for about eight seconds at worst: 2 to start, 5 to finish and 1 after the
    // kill. The kill ends a hanging gio before `process` is destroyed.
    if (process.waitForStarted(2000) && !process.waitForFinished(5000)) {
        process.kill();
        process.waitForFinished(1000);
    }
}

// The entries in `folder` that start this launcher (their Exec line is `execLine`, as this launcher
// writes it) under another name than `keep`: a shortcut of an earlier name, left behind when an
// update renamed it. The player would otherwise see two icons.
void removeOtherEntries(const QString& folder, const QString& keep, const QByteArray& execLine) {
    constexpr qint64 largestEntry = 64 * 1024;
    const QDir dir(folder);
    for (const QFileInfo& file :
         dir.entryInfoList({QStringLiteral("*.desktop")}, QDir::Files | QDir::Hidden)) {
        // The size is tested before opening, so a larger file is never loaded into memory.
        if (file.fileName() == keep || file.size() > largestEntry) {
            continue;
        }
        QFile entry(file.filePath());
        if (!entry.open(QIODevice::ReadOnly)) {
            continue;
        }
        const QList<QByteArray> lines = entry.readAll().split('\n');
        entry.close();
        // Compares whole lines byte for byte: an entry that adds an argument or quotes the program
        // in another way is kept.
        if (lines.contains(execLine)) {
            QFile::remove(file.filePath());
        }
    }
}

}  // namespace

// A slash is replaced as well, so a name with a folder part still gives a single file: "Games/Play
// 2" becomes "quarnel-Games_Play_2.png".
QString desktopIconFileName(const QString& linkName) {
    QString safe;
    for (const QChar c : linkName) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || c == u'.' || c == u'-' || c == u'_';
        safe += plain ? c : QChar(u'_');
    }
    return QStringLiteral("quarnel-") + safe + QStringLiteral(".png");
}

void CreateDesktopIcon(const QString& target, const QString& linkName, const QString& workingFolder,
                       const QString& description, const QByteArray& iconPng) {
    if (linkName.isEmpty()) {
        return;
    }
    const QString home = qEnvironmentVariable("HOME");
    if (home.isEmpty()) {
        return;
    }
    const QString desktop =
        desktopFolder(home, configHome(home) + QStringLiteral("/user-dirs.dirs"));
    const QString data = dataHome(home);

    DesktopEntry entry;
    // Only the part after the last slash is displayed: "Games/Play" shows as "Play".
    entry.name = linkName.section(u'/', -1);
    entry.comment = description;
    entry.program = target;
    entry.workingFolder = workingFolder;
    // Desktops match a window to its entry by this class, here the file name of the program
    // without its folder.
    entry.windowClass = QFileInfo(target).fileName();
    if (!iconPng.isEmpty()) {
        const QString icons = data + QStringLiteral("/icons");
        const QString iconPath = icons + u'/' + desktopIconFileName(linkName);
        if (QDir().mkpath(icons) && writeFile(iconPath, iconPng, false)) {
            entry.icon = iconPath;
        }
    }
    const QByteArray text = desktopEntryText(entry);
    const QString fileName = linkName + QStringLiteral(".desktop");

    // Has to be built exactly as desktopEntryText builds its Exec line. If only one of the two
    // changed, the comparison would no longer find entries of an earlier name.
    const QByteArray execLine = "Exec=" + escapeDesktopString(quoteExecArgument(target)).toUtf8();

    const QString onDesktop = desktop + u'/' + fileName;
    if (writeFile(onDesktop, text, true)) {
        markTrusted(onDesktop);
    }
    // Gets the new file's name as the one to keep; the new entry has the same Exec line and would
    // otherwise be deleted too.
    removeOtherEntries(desktop, fileName, execLine);
    const QString applications = data + QStringLiteral("/applications");
    if (QDir().mkpath(applications)) {
        writeFile(applications + u'/' + fileName, text, true);
        removeOtherEntries(applications, fileName, execLine);
    }
}

}  // namespace quarnel
