/*
 * Keeps a yes-or-no state as the mere existence of a file, whose content is not looked at.
 */
#include "engine/record/UnsyncedMark.h"

#include <sys/stat.h>
#include <unistd.h>

#include <QFile>

#include "common/DurableFile.h"
#include "common/StoredStamp.h"

namespace quarnel::UnsyncedMark {

QString pathFor(const QString& gameFolder, const QString& gameExe) {
    return besideStoredStamp(gameFolder, gameExe, QStringLiteral("quarnel-unsynced"));
}

bool present(const QString& file) {
    struct stat st {};
    // lstat looks at the name itself, so even a dangling link counts as present; any lstat error
    // reads as absent.
    return ::lstat(QFile::encodeName(file).constData(), &st) == 0;
}

void set(const QString& file, const QString& base) {
    createMarkFile(QFile::encodeName(file).toStdString(), QFile::encodeName(base).toStdString());
}

void clear(const QString& file) {
    ::unlink(QFile::encodeName(file).constData());
}

}  // namespace quarnel::UnsyncedMark
