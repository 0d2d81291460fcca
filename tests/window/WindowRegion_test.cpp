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

// The same window read at a screen's scale of 2: the mask has twice the window's width and height,
// the rectangles doubled; the picture drawn at 2x is read pixel for pixel (its edge, not its
// window pixels'), a 1x picture cuts each of its pixels as 2 x 2 device pixels.
TEST(WindowRegion, AtScale2ThePictureDrawnAt2xIsReadPixelForPixel) {
    QImage sharp = picture(8, 6, QImage::Format_ARGB32, qRgba(90, 80, 70, 255));
    for (const QPoint p : {QPoint(0, 0), QPoint(1, 0), QPoint(0, 1), QPoint(7, 5), QPoint(3, 1)}) {
        sharp.setPixel(p, qRgba(0, 0, 0, 0));
    }
    sharp.setDevicePixelRatio(2);
    QImage coarse = picture(2, 2, QImage::Format_ARGB32, qRgba(90, 80, 70, 255));
    coarse.setPixel(1, 1, qRgba(0, 0, 0, 0));
    const QImage mask =
        buildRegionMask(QSize(20, 20), QRect(18, 0, 5, 1),
                        {{QRect(5, 6, 4, 3), sharp}, {QRect(0, 10, 2, 2), coarse}}, 2);
    ASSERT_EQ(mask.size(), QSize(40, 40));
    QRegion expected = QRegion(10, 12, 8, 6) - QRegion(10, 12, 2, 1) - QRegion(10, 13, 1, 1) -
                       QRegion(17, 17, 1, 1) - QRegion(13, 13, 1, 1);
    expected += QRegion(0, 20, 4, 4) - QRegion(2, 22, 2, 2);
    expected += QRegion(36, 0, 4, 2);  // the panel, within the window
    EXPECT_EQ(regionFromMask(mask), expected);
    // At scale 1 the same parts give the window-pixel rule of before.
    EXPECT_EQ(buildRegionMask(QSize(20, 20), QRect(), {{QRect(5, 6, 4, 3), sharp}}, 1),
              buildRegionMask(QSize(20, 20), QRect(), {{QRect(5, 6, 4, 3), sharp}}));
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
