/*
 * Accepts a manifest path only if it is relative and made of ordinary components, with backslashes
 * counted as slashes.
 */
#include "ManifestPath.h"

#include <QStringList>

namespace quarnel {

bool isSafeManifestPath(const QString& path) {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (p.isEmpty() || p.startsWith(QLatin1Char('/')) || p.contains(QChar(0))) {
        return false;
    }
    if (p.size() >= 2 && p.at(1) == QLatin1Char(':') && p.at(0).unicode() < 128 &&
        p.at(0).isLetter()) {
        return false;
    }
    const QStringList parts = p.split(QLatin1Char('/'));
    for (const QString& part : parts) {
        // An empty part comes from a doubled or trailing slash, so "a//b" and "a/" are refused.
        if (part.isEmpty() || part == QLatin1String(".") || part == QLatin1String("..")) {
            return false;
        }
    }
    return true;
}

}  // namespace quarnel
