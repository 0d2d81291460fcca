/*
 * Compares paths with case ignored, and makes case-folded keys for them. The comparison walks both
 * strings without allocating as long as it meets only ASCII.
 */
#include "common/PathOrder.h"

#include <algorithm>

namespace quarnel {

bool foldedPathLess(const QString& a, const QString& b) {
    const auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    const QChar* x = a.constData();
    const QChar* y = b.constData();
    const qsizetype n = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t cx = x[i].unicode();
        const char16_t cy = y[i].unicode();
        // An earlier ASCII difference has already decided the order by this point; otherwise Qt
        // compares both whole strings.
        if (cx >= 0x80 || cy >= 0x80) {
            return QString::compare(a, b, Qt::CaseInsensitive) < 0;
        }
        if (fold(cx) != fold(cy)) {
            return fold(cx) < fold(cy);
        }
    }
    // With a common beginning the shorter path comes first: "data" before "Data/a".
    return a.size() < b.size();
}

std::string caseFoldedKey(std::string_view path) {
    return QString::fromUtf8(path.data(), static_cast<qsizetype>(path.size()))
        .toCaseFolded()
        .toStdString();
}

}  // namespace quarnel
