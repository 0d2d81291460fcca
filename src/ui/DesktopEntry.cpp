/*
 * Builds the text of a desktop entry from its fields. The program passes through two layers: it is
 * quoted as an Exec argument first, and the result is then escaped as a string like the other
 * values. The order matters, because a reader undoes the string escape before it splits the
 * command line.
 */
#include "ui/DesktopEntry.h"

namespace quarnel {

// Goes through the input once, so the backslashes it adds are not escaped again. A value with a
// line break stays on one line of the file.
QString escapeDesktopString(const QString& value) {
    QString out;
    out.reserve(value.size());
    for (const QChar c : value) {
        switch (c.unicode()) {
            case u'\\':
                out += QStringLiteral("\\\\");
                break;
            case u'\n':
                out += QStringLiteral("\\n");
                break;
            case u'\t':
                out += QStringLiteral("\\t");
                break;
            case u'\r':
                out += QStringLiteral("\\r");
                break;
            default:
                out += c;
        }
    }
    return out;
}

QString quoteExecArgument(const QString& argument) {
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        // A $ leaves here as \$, which the string escape turns into \\$. The text 50% becomes
        // 50%%, since a single % would begin a field code.
        if (c == u'"' || c == u'`' || c == u'$' || c == u'\\') {
            out += u'\\';
        } else if (c == u'%') {
            out += u'%';
        }
        out += c;
    }
    out += u'"';
    return out;
}

QByteArray desktopEntryText(const DesktopEntry& entry) {
    QString text = QStringLiteral("[Desktop Entry]\nType=Application\nVersion=1.0\n");
    text += QStringLiteral("Name=") + escapeDesktopString(entry.name) + u'\n';
    text += QStringLiteral("Comment=") + escapeDesktopString(entry.comment) + u'\n';
    text += QStringLiteral("Exec=") + escapeDesktopString(quoteExecArgument(entry.program)) + u'\n';
    text += QStringLiteral("Path=") + escapeDesktopString(entry.workingFolder) + u'\n';
    if (!entry.icon.isEmpty()) {
        text += QStringLiteral("Icon=") + escapeDesktopString(entry.icon) + u'\n';
    }
    text += QStringLiteral("Terminal=false\nCategories=Game;\n");
    if (!entry.windowClass.isEmpty()) {
        text += QStringLiteral("StartupWMClass=") + escapeDesktopString(entry.windowClass) + u'\n';
    }
    return text.toUtf8();
}

}  // namespace quarnel
