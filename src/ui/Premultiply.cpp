/*
 * Turns a straight-alpha picture into a premultiplied one, pixel by pixel, through a rounding
 * integer multiply-divide.
 */
#include "ui/Premultiply.h"

#include <cstdint>
#include <cstdlib>

namespace quarnel {

int MulDiv(int a, int b, int c) {
    if (c == 0) {
        return -1;
    }
    const std::int64_t product = static_cast<std::int64_t>(a) * b;
    const std::int64_t magnitude = std::llabs(product);
    const std::int64_t divisor = std::llabs(static_cast<std::int64_t>(c));
    // Adding half the divisor to the magnitude rounds halves away from zero once the sign returns:
    // -5 * 1 / 2 gives (5 + 1) / 2 = 3, so -3.
    const std::int64_t rounded = (magnitude + divisor / 2) / divisor;
    const bool negative = (product < 0) != (c < 0);
    return static_cast<int>(negative ? -rounded : rounded);
}

QImage premultiplyPicture(const QImage& picture) {
    // A fixed 32-bit layout lets the loop read each line as QRgb.
    const QImage source = picture.convertToFormat(QImage::Format_ARGB32);
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < source.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(result.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            const int a = qAlpha(in[x]);
            out[x] = qRgba(MulDiv(qRed(in[x]), a, 255), MulDiv(qGreen(in[x]), a, 255),
                           MulDiv(qBlue(in[x]), a, 255), a);
        }
    }
    return result;
}

}  // namespace quarnel
