/*
 * Checks the rounding rule and the picture conversion built on the same arithmetic. The first test
 * pins MulDiv on bare integers; the other two feed small images to premultiplyPicture and compare
 * whole pixels, with and without an alpha channel in the source.
 */
#include "ui/Premultiply.h"

#include <gtest/gtest.h>

#include <QImage>

namespace quarnel {
namespace {

TEST(MulDiv, RoundsToNearestWithHalvesAwayFromZero) {
    struct Case {
        int a, b, c, expected;
    };
    // 1*127/255 is 0.498 and gives 0, while 1*128/255 is 0.502 and gives 1. Exact halves move away
    // from zero on both sides: 3/2 gives 2, -3/2 gives -2. A zero divisor yields -1.
    const Case cases[] = {
        {255, 128, 255, 128}, {1, 127, 255, 0},
        {1, 128, 255, 1},     {255, 0, 255, 0},
        {200, 255, 255, 200}, {3, 1, 2, 2},
        {-3, 1, 2, -2},       {3, -1, 2, -2},
        {5, 1, 0, -1},        {65536, 65536, 65536, 65536},  // 64-bit product, no overflow
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.expected) << c.a << "*" << c.b << "/" << c.c;
    }
}

// The pixel bytes of the background window: colour times alpha over 255, rounded, alpha kept.
TEST(PremultiplyPicture, ExamplesOfTheBackgroundPicture) {
    QImage picture(6, 1, QImage::Format_ARGB32);
    picture.setPixel(0, 0, qRgba(200, 100, 50, 0));    // fully transparent
    picture.setPixel(1, 0, qRgba(200, 100, 50, 255));  // opaque
    picture.setPixel(2, 0, qRgba(255, 255, 255, 128));
    picture.setPixel(3, 0, qRgba(1, 1, 1, 127));
    picture.setPixel(4, 0, qRgba(1, 1, 1, 128));
    picture.setPixel(5, 0, qRgba(10, 20, 30, 51));  // 10*51/255 = 2, 20*51/255 = 4, 30*51/255 = 6
    const QImage result = premultiplyPicture(picture);
    ASSERT_EQ(result.format(), QImage::Format_ARGB32_Premultiplied);
    // Reads the stored 32-bit words directly, which is only valid because the format was asserted
    // just before.
    auto raw = [&](int x) { return reinterpret_cast<const QRgb*>(result.constScanLine(0))[x]; };
    EXPECT_EQ(raw(0), qRgba(0, 0, 0, 0));
    EXPECT_EQ(raw(1), qRgba(200, 100, 50, 255));
    EXPECT_EQ(raw(2), qRgba(128, 128, 128, 128));
    // The colour rounds down to nothing here, yet alpha 127 must survive.
    EXPECT_EQ(raw(3), qRgba(0, 0, 0, 127));
    EXPECT_EQ(raw(4), qRgba(1, 1, 1, 128));
    EXPECT_EQ(raw(5), qRgba(2, 4, 6, 51));
}

TEST(PremultiplyPicture, PictureWithoutAlphaIsOpaque) {
    QImage picture(2, 2, QImage::Format_RGB888);
    picture.fill(QColor(12, 34, 56));
    const QImage result = premultiplyPicture(picture);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 2; ++x) {
            EXPECT_EQ(result.pixel(x, y), qRgba(12, 34, 56, 255));
        }
    }
}

}  // namespace
}  // namespace quarnel
