#include "common/ManifestPath.h"

namespace quarnel {

bool isSafeManifestPath(const QString& path) {
    // One pass over the characters, '\' read as '/'; nothing is copied (a list of 100,000 paths
    // is checked at every start).
    const auto isSeparator = [](char16_t c) { return c == u'/' || c == u'\\'; };
    const QChar* p = path.constData();
    const qsizetype n = path.size();
    if (n == 0 || isSeparator(p[0].unicode())) {
        return false;
    }
    if (n >= 2 && p[1] == QLatin1Char(':') && p[0].unicode() < 128 && p[0].isLetter()) {
        return false;  // a drive
    }
    qsizetype partStart = 0;
    for (qsizetype i = 0; i <= n; ++i) {
        if (i < n && p[i].unicode() == 0) {
            return false;
        }
        if (i == n || isSeparator(p[i].unicode())) {
            const qsizetype length = i - partStart;
            const bool dot = length >= 1 && p[partStart] == QLatin1Char('.');
            if (length == 0 || (length == 1 && dot) ||
                (length == 2 && dot && p[partStart + 1] == QLatin1Char('.'))) {
                return false;  // an empty, "." or ".." part
            }
            partStart = i + 1;
        }
    }
    return true;
}

}  // namespace quarnel
