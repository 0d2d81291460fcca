#include "engine/manifest/File.h"

#include <algorithm>
#include <bit>

namespace quarnel {

double File::timestampValue() const {
    return std::bit_cast<double>(timestamp);
}

QString File::diskPath() const {
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return p;
}

bool pathLess(const File& a, const File& b) {
    // ASCII letters fold to their small forms, as the full comparison folds them; a path with
    // any other character is compared in full.
    const auto fold = [](char16_t c) -> char16_t { return c >= u'A' && c <= u'Z' ? c + 32 : c; };
    const QChar* x = a.path.constData();
    const QChar* y = b.path.constData();
    const qsizetype n = std::min(a.path.size(), b.path.size());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t cx = x[i].unicode();
        const char16_t cy = y[i].unicode();
        if (cx >= 0x80 || cy >= 0x80) {
            return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
        }
        if (fold(cx) != fold(cy)) {
            return fold(cx) < fold(cy);
        }
    }
    return a.path.size() < b.path.size();
}

}  // namespace quarnel
