/*
 * Reads an entry's timestamp bits as a double, respells its path for disk and orders entries by
 * case-folded path.
 */
#include "engine/manifest/File.h"

#include <bit>

#include "common/PathOrder.h"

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
    return foldedPathLess(a.path, b.path);
}

}  // namespace quarnel
