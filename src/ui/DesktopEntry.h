#pragma once

#include <QByteArray>
#include <QString>

namespace quarnel {

// What a launcher's freedesktop entry carries.
struct DesktopEntry {
    QString name;           // Name=
    QString comment;        // Comment=
    QString program;        // the one word of Exec=, started without arguments
    QString workingFolder;  // Path=
    QString icon;           // Icon= (an absolute file path), left out when empty
    QString windowClass;    // StartupWMClass=, left out when empty
};

// A value of type string: backslash, newline, tab and carriage return escaped.
QString escapeDesktopString(const QString& value);

// One argument of Exec=, always double-quoted, with ", `, $ and \ escaped by a backslash and a
// literal % written as %%; the result still needs the string escape above.
QString quoteExecArgument(const QString& argument);

// The whole file, UTF-8, [Desktop Entry] group with Type=Application.
QByteArray desktopEntryText(const DesktopEntry& entry);

}  // namespace quarnel
