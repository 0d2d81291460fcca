/*
 * Builds the window's mask out of rectangles and button pictures, and turns masks into regions.
 * buildRegionMask paints the panel and the parts into an 8-bit mask, opaquePixels makes the same
 * kind of mask from a picture's alpha, and regionFromMask collects either into rectangles. Nothing
 * is kept between calls.
 */
#include "ui/WindowRegion.h"

#include <algorithm>
#include <cstdint>

namespace quarnel {

namespace {

constexpr std::uint8_t inside = 255;

void unite(QImage& mask, const QRect& rect) {
    // Clipping keeps the writes within the mask's rows. A rectangle wholly outside becomes an
    // empty one, whose bottom lies above its top, so no row is visited.
    const QRect clipped = rect.intersected(mask.rect());
    for (int y = clipped.top(); y <= clipped.bottom(); ++y) {
        std::uint8_t* row = mask.scanLine(y);
        for (int x = clipped.left(); x <= clipped.right(); ++x) {
            row[x] = inside;
        }
    }
}

// A mask pixel covers a block of the picture's pixels (one or more): it counts as fully
// transparent when its whole block is.
bool blockTransparent(const QImage& argb, int left, int top, int right, int bottom) {
    // `right` and `bottom` lie one past the block. An empty block would count as transparent, so
    // the caller passes at least one pixel each way.
    for (int y = top; y < bottom; ++y) {
        const auto* pixels = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
        for (int x = left; x < right; ++x) {
            if (qAlpha(pixels[x]) != 0) {
                return false;
            }
        }
    }
    return true;
}

// Toggles the mask pixels over the fully transparent parts of `picture`, whose top-left corner
// lies at `origin` (mask pixels); the mask has `scale` pixels to a window pixel.
void toggleTransparentPixels(QImage& mask, const QPoint& origin, const QImage& picture, int scale) {
    if (picture.isNull() || !picture.hasAlphaChannel()) {
        return;
    }
    // 32 bits to a pixel, as the QRgb cast in blockTransparent needs.
    const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
    // The picture's pixels per mask pixel.
    const qreal ratio = picture.devicePixelRatio() / scale;
    const QSize size = (picture.deviceIndependentSize() * scale).toSize();
    // The picture column or row where mask pixel i starts. A 2x picture on a mask of scale 1 has
    // ratio 2, so mask pixel 3 covers pixels 6 and 7. A 1x picture at scale 2 has ratio 0.5, so
    // mask pixels 6 and 7 both read pixel 3; for 6 the start and the end are both 3, and the end
    // is raised to 4 below.
    const auto edge = [ratio](int i, int limit) {
        return std::min(limit, static_cast<int>(i * ratio));
    };
    for (int l = 0; l < size.height(); ++l) {
        const int y = origin.y() + l;
        if (y < 0 || y >= mask.height()) {
            continue;
        }
        std::uint8_t* row = mask.scanLine(y);
        for (int i = 0; i < size.width(); ++i) {
            const int x = origin.x() + i;
            if (x >= 0 && x < mask.width() &&
                blockTransparent(
                    argb, edge(i, argb.width()), edge(l, argb.height()),
                    std::max(edge(i + 1, argb.width()), edge(i, argb.width()) + 1),
                    std::max(edge(l + 1, argb.height()), edge(l, argb.height()) + 1))) {
                // The part's rectangle has just been set to 255, so the toggle takes the pixel out
                // of the region.
                row[x] ^= inside;
            }
        }
    }
}

// Built from corner and size because QRect's right() and bottom() lie one short of the edge: x 10
// with width 5 becomes 20 to 29 at scale 2.
QRect scaledRect(const QRect& rect, int scale) {
    return {rect.topLeft() * scale, rect.size() * scale};
}

}  // namespace

QImage buildRegionMask(QSize windowSize, const QRect& panel, const std::vector<RegionPart>& parts,
                       int scale) {
    QImage mask(windowSize * scale, QImage::Format_Grayscale8);
    // A new QImage has undefined pixels.
    mask.fill(0);
    unite(mask, scaledRect(panel, scale));
    // The order matters: a later part fills the cut-outs of an earlier one where the two overlap.
    for (const RegionPart& part : parts) {
        const QRect rect = scaledRect(part.rect, scale);
        unite(mask, rect);
        toggleTransparentPixels(mask, rect.topLeft(), part.picture, scale);
    }
    return mask;
}

QRegion regionFromMask(const QImage& mask) {
    const QImage gray = mask.convertToFormat(QImage::Format_Grayscale8);
    QList<QRect> rects;
    QList<QRect> band;     // runs of the band being grown
    QList<QRect> rowRuns;  // runs of the current row
    auto sameRuns = [](const QList<QRect>& a, const QList<QRect>& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (qsizetype k = 0; k < a.size(); ++k) {
            if (a[k].left() != b[k].left() || a[k].right() != b[k].right()) {
                return false;
            }
        }
        return true;
    };
    for (int y = 0; y < gray.height(); ++y) {
        rowRuns.clear();
        const std::uint8_t* row = gray.constScanLine(y);
        for (int x = 0; x < gray.width();) {
            if (row[x] == 0) {
                ++x;
                continue;
            }
            const int start = x;
            while (x < gray.width() && row[x] != 0) {
                ++x;
            }
            rowRuns.append(QRect(start, y, x - start, 1));
        }
        // A row with the same runs makes the band one row taller, so a plain block of 20 rows ends
        // as one rectangle instead of 20. An empty row leaves the band empty, and the next filled
        // row starts a new one.
        if (!band.isEmpty() && band.first().bottom() == y - 1 && sameRuns(band, rowRuns)) {
            for (QRect& r : band) {
                r.setBottom(y);
            }
            continue;
        }
        rects += band;
        band = rowRuns;
    }
    // The last band has no later row to push it out. setRects wants rectangles sorted by y and
    // then x, without overlap, and with equal top and height within a band; growing whole bands at
    // once keeps it so.
    rects += band;
    QRegion region;
    if (!rects.isEmpty()) {
        region.setRects(rects.constData(), static_cast<int>(rects.size()));
    }
    return region;
}

QImage opaquePixels(const QImage& premultiplied) {
    const QImage picture = premultiplied.format() == QImage::Format_ARGB32_Premultiplied
                               ? premultiplied
                               : premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage mask(picture.size(), QImage::Format_Grayscale8);
    for (int y = 0; y < picture.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        std::uint8_t* out = mask.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            out[x] = qAlpha(in[x]) != 0 ? 255 : 0;
        }
    }
    return mask;
}

}  // namespace quarnel
