/*
 * Gives views of an entry: its timestamp bits as a double, its path with '/' for the disk, and a
 * case-insensitive order by path.
 */
#include "File.h"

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
    return QString::compare(a.path, b.path, Qt::CaseInsensitive) < 0;
}

}  // namespace quarnel
