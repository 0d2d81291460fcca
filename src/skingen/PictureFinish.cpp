/*
 * Rewrites finished pictures pixel by pixel in a copy, replacing pure white with a near-white and,
 * in the variant with alpha, clearing faint pixels.
 */
#include "skingen/PictureFinish.h"

namespace quarnel::skin {

namespace {
constexpr int kBrightest = 250;

QRgb withoutWhite(QRgb pixel) {
    if (qRed(pixel) >= 255 && qGreen(pixel) >= 255 && qBlue(pixel) >= 255) {
        return qRgba(kBrightest, kBrightest, kBrightest, qAlpha(pixel));
    }
    return pixel;
}
}  // namespace

QImage finishPicture(const QImage& picture, int cutBelow) {
    // Straight alpha is needed here: in a premultiplied image half-transparent white would be
    // stored as about 128 per channel and slip past the test for 255.
    QImage out = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            // The second test clears colour left under zero alpha even when cutBelow is 0.
            if (qAlpha(row[x]) < cutBelow || qAlpha(row[x]) == 0) {
                row[x] = 0;
            } else {
                row[x] = withoutWhite(row[x]);
            }
        }
    }
    return out;
}

QImage finishOpaquePicture(const QImage& picture) {
    QImage out = picture.convertToFormat(QImage::Format_RGB32);
    for (int y = 0; y < out.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < out.width(); ++x) {
            row[x] = withoutWhite(row[x]) | 0xFF000000U;
        }
    }
    return out;
}

}  // namespace quarnel::skin
