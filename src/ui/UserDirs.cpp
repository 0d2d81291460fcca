/*
 * Finds the user's desktop, configuration and data folders from the home folder, the environment
 * and a user-dirs file. desktopFolder() begins with the default and lets each line that
 * parseDesktopLine() accepts replace it, so a file that cannot be opened simply leaves the
 * default.
 */
#include "ui/UserDirs.h"

#include <QFile>
#include <QProcessEnvironment>

namespace quarnel {

namespace {

// Reads the quoted value after XDG_DESKTOP_DIR=; empty when the line does not hold a valid one.
QString parseDesktopLine(const QString& line, const QString& home) {
    static const QString key = QStringLiteral("XDG_DESKTOP_DIR");
    QString rest = line.trimmed();
    if (!rest.startsWith(key)) {
        return {};
    }
    rest = rest.mid(key.size()).trimmed();
    // This also refuses longer names that begin with the key: XDG_DESKTOP_DIRS="/a" leaves S="/a"
    // here.
    if (!rest.startsWith(u'=')) {
        return {};
    }
    rest = rest.mid(1).trimmed();
    if (!rest.startsWith(u'"')) {
        return {};
    }
    rest = rest.mid(1);
    QString path;
    if (rest.startsWith(QStringLiteral("$HOME"))) {
        rest = rest.mid(5);
        // The variable name must end here: "$HOMEX/a" is refused, while "$HOME" alone gives the
        // home folder itself.
        if (!rest.startsWith(u'/') && !rest.startsWith(u'"')) {
            return {};
        }
        path = home;
    } else if (!rest.startsWith(u'/')) {
        return {};
    }
    for (qsizetype i = 0; i < rest.size(); ++i) {
        const QChar c = rest[i];
        if (c == u'"') {
            return path;
        }
        // The character after a backslash is taken as it is, so an escaped quote does not end the
        // value: with home /home/u, "$HOME/a\"b" gives /home/u/a"b.
        if (c == u'\\' && i + 1 < rest.size()) {
            ++i;
        }
        path += rest[i];
    }
    return {};  // no closing quote
}

QString absoluteEnvOr(const char* name, const QString& fallback) {
    const QString value = QProcessEnvironment::systemEnvironment().value(QString::fromLatin1(name));
    // An unset variable reads as an empty string and a relative path lacks the leading slash, so
    // both end in the fallback.
    return value.startsWith(u'/') ? value : fallback;
}

}  // namespace

QString desktopFolder(const QString& home, const QString& userDirsFile) {
    if (home.isEmpty()) {
        return {};
    }
    QString folder = home + QStringLiteral("/Desktop");
    QFile file(userDirsFile);
    if (file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
        for (const QString& line : lines) {
            if (line.trimmed().startsWith(u'#')) {
                continue;
            }
            const QString value = parseDesktopLine(line, home);
            if (!value.isEmpty()) {
                folder = value;
            }
        }
    }
    // Stopping at one character keeps the root folder "/" from becoming empty; "/home/u/Desktop//"
    // loses both slashes.
    while (folder.size() > 1 && folder.endsWith(u'/')) {
        folder.chop(1);
    }
    return folder;
}

QString configHome(const QString& home) {
    return absoluteEnvOr("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
}

QString dataHome(const QString& home) {
    return absoluteEnvOr("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
}

}  // namespace quarnel
