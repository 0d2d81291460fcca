#include "ui/WindowRegion.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QRandomGenerator>

namespace quarnel {
namespace {

bool inside(const QImage& mask, int x, int y) {
    return mask.constScanLine(y)[x] != 0;
}

QImage picture(int w, int h, QImage::Format format, QRgb fill) {
    QImage image(w, h, format);
    image.fill(fill);
    return image;
}

TEST(WindowRegion, PanelStripInsideTheWindowOnly) {
    const QImage mask = buildRegionMask(QSize(800, 600), QRect(784, 35, 465, 17), {});
    EXPECT_TRUE(inside(mask, 784, 35));
    EXPECT_TRUE(inside(mask, 799, 51));
    EXPECT_FALSE(inside(mask, 783, 35));
    EXPECT_FALSE(inside(mask, 784, 52));
    EXPECT_FALSE(inside(mask, 10, 10));
    EXPECT_EQ(regionFromMask(mask), QRegion(784, 35, 16, 17));
}

TEST(WindowRegion, FullyTransparentButtonPixelsAreCut) {
    QImage button = picture(4, 3, QImage::Format_ARGB32, qRgba(90, 80, 70, 255));
    button.setPixel(0, 0, qRgba(0, 0, 0, 0));        // cut
    button.setPixel(3, 2, qRgba(255, 255, 255, 0));  // cut, whatever its colour
    button.setPixel(1, 1, qRgba(10, 10, 10, 1));     // any alpha above 0 stays
    const QImage mask = buildRegionMask(QSize(20, 20), QRect(),
                                        {{QRect(5, 6, 4, 3), button}, {QRect(0, 0, 2, 2), {}}});
    EXPECT_FALSE(inside(mask, 5, 6));
    EXPECT_FALSE(inside(mask, 8, 8));
    EXPECT_TRUE(inside(mask, 6, 7));
    EXPECT_TRUE(inside(mask, 6, 6));
    EXPECT_TRUE(inside(mask, 0, 0));  // a control without picture: its whole rectangle
    EXPECT_FALSE(inside(mask, 9, 6));
}

// A picture drawn at 2x covers each window pixel with 2 x 2 of its pixels: the window pixel is cut
// only where all four are fully transparent, so no shown pixel of the finer picture is lost.
TEST(WindowRegion, PictureAt2xIsReadInTheWindowsUnits) {
    QImage button = picture(8, 6, QImage::Format_ARGB32, qRgba(90, 80, 70, 255));
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            button.setPixel(x, y, qRgba(0, 0, 0, 0));  // window pixels (0, 0) and (1, 0)
        }
    }
    button.setPixel(3, 1, qRgba(20, 20, 20, 1));  // ... of which (1, 0) shows one pixel
    button.setDevicePixelRatio(2);
    const QImage mask = buildRegionMask(QSize(20, 20), QRect(), {{QRect(5, 6, 4, 3), button}});
    EXPECT_FALSE(inside(mask, 5, 6));
    EXPECT_TRUE(inside(mask, 6, 6));
    EXPECT_EQ(regionFromMask(mask), QRegion(5, 6, 4, 3) - QRegion(5, 6, 1, 1));
}

TEST(WindowRegion, PictureWithoutAlphaChannelIsNotCut) {
    const QImage opaque = picture(4, 3, QImage::Format_RGB32, qRgb(0, 0, 0));
    const QImage mask = buildRegionMask(QSize(20, 20), QRect(), {{QRect(5, 6, 4, 3), opaque}});
    EXPECT_EQ(regionFromMask(mask), QRegion(5, 6, 4, 3));
}

// Each control unites its rectangle before it toggles its own pixels, so the later of two
// overlapping buttons decides a shared pixel: transparent there cuts it, opaque keeps it.
TEST(WindowRegion, OverlappingButtonsTakeTurnsInChildOrder) {
    QImage first = picture(2, 1, QImage::Format_ARGB32, qRgba(0, 0, 0, 0));  // both transparent
    QImage second = picture(2, 1, QImage::Format_ARGB32, qRgba(0, 0, 0, 0));
    second.setPixel(1, 0, qRgba(50, 50, 50, 255));  // opaque at x = 1
    const QImage mask = buildRegionMask(QSize(4, 1), QRect(),
                                        {{QRect(0, 0, 2, 1), first}, {QRect(0, 0, 2, 1), second}});
    EXPECT_FALSE(inside(mask, 0, 0));  // transparent in both: toggled after each union, stays cut
    EXPECT_TRUE(inside(mask, 1, 0));   // transparent in the first, opaque in the later one
}

TEST(WindowRegion, RegionFromMaskCoversExactlyTheMaskPixels) {
    QImage mask(37, 23, QImage::Format_Grayscale8);
    QRandomGenerator random(7);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            // Runs and repeated rows, so bands of several rows occur.
            const bool on = ((x / 3 + (y / 4)) % 2 == 0) != (random.bounded(10) == 0);
            mask.scanLine(y)[x] = on ? 255 : 0;
        }
    }
    const QRegion region = regionFromMask(mask);
    for (int y = 0; y < mask.height(); ++y) {
        for (int x = 0; x < mask.width(); ++x) {
            ASSERT_EQ(region.contains(QPoint(x, y)), inside(mask, x, y)) << x << "," << y;
        }
    }
    QImage black(5, 5, QImage::Format_Grayscale8);
    black.fill(0);
    EXPECT_TRUE(regionFromMask(black).isEmpty());
}

}  // namespace
}  // namespace quarnel
