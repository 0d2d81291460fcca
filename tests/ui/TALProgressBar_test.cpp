/*
 * Checks the progress bar by comparing the picture it composes, pixel by pixel, with one worked
 * out independently from the expected rectangles. Helpers paint patterned or plain layers, a test
 * feeds them to a bar through its setters, and buffer() returns the composed result. The tests
 * cover the fill in four directions, the peak on its leading edge, blending, areas no layer
 * covers, repainting and layers at twice the resolution. SetBackground also sizes the control, so
 * a test that wants another size has to resize after it. Much of the arithmetic truncates, and the
 * expected numbers depend on that.
 */
#include "ui/TALProgressBar.h"

#include <gtest/gtest.h>

#include <QEvent>
#include <QRect>
#include <QTest>
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace quarnel {
namespace {

// With these as Min and Max, the distance between them is 2^64 - 1, which no signed 64-bit number
// can hold.
constexpr std::int64_t kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr std::int64_t kI64Max = std::numeric_limits<std::int64_t>::max();

// Distinct opaque colours per pixel, so that a copy that is shifted or scaled shows.
QImage patterned(int w, int h, int blue) {
    QImage image(w, h, QImage::Format_ARGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Red repeats after 256 columns, so green is raised by 50 for each such block: pixel
            // (256, 0) has red 0 again but green 50 instead of 0. Blue is the same all over a
            // picture and tells one layer from another.
            image.setPixel(x, y, qRgb(x % 256, (y * 7 + x / 256 * 50) % 256, blue));
        }
    }
    return image;
}

// The alpha in argb is kept, so callers who want an opaque layer must write the leading ff
// themselves.
QImage solid(int w, int h, QRgb argb) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// Drops the alpha byte. Values compared with the result need the same mask, because qRgb() sets
// alpha to 255.
QRgb rgbAt(const QImage& image, int x, int y) {
    return image.pixel(x, y) & 0x00ffffffu;
}

// Compares every pixel of a rendered control with the expected colour function; reports the first
// few mismatches with their coordinates.
void expectPixels(const QImage& actual, const std::function<QRgb(int, int)>& expected,
                  const std::string& what) {
    // A fatal failure leaves only this helper; the calling test carries on.
    ASSERT_FALSE(actual.isNull()) << what;
    int mismatches = 0;
    for (int y = 0; y < actual.height(); ++y) {
        for (int x = 0; x < actual.width(); ++x) {
            const QRgb want = expected(x, y) & 0x00ffffffu;
            const QRgb got = rgbAt(actual, x, y);
            // The counter rises only for a real mismatch, because && skips its right side
            // otherwise. It keeps counting after the third report, so the total below stays
            // complete.
            if (want != got && ++mismatches <= 3) {
                ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << std::hex << got
                              << ", expected " << want;
            }
        }
    }
    EXPECT_EQ(mismatches, 0) << what;
}

// Rectangles as (L, T, R, B) with exclusive right and bottom edges.
QRect ltrb(int l, int t, int r, int b) {
    // QRect built from two points includes both of them, hence the minus one: ltrb(0, 0, 139, 26)
    // is 139 wide and its last column is 138.
    return QRect(QPoint(l, t), QPoint(r - 1, b - 1));
}

// One row of the fill test. The control and both of its pictures are w by h, and position is a
// value on the scale from min to max, not a distance from min.
struct FillCase {
    const char* name;
    TProgressDirection direction;
    int w, h;
    std::int64_t min, max, position;
    QRect fill;  // empty: no fill
};

TEST(TALProgressBar, FillRectanglesInAllDirectionsAndRanges) {
    // The fill is extent * (Position - Min) / (Max - Min), rounded down: 279 * 50 / 100 = 139.5
    // gives 139. Right to left and bottom to top measure it from the far edge, so 10 of 279 starts
    // at 269. One step below Max on the full 64-bit range must give 278, where a calculation in
    // floating point could round up to 279. An empty or reversed range has no fill.
    const std::vector<FillCase> cases = {
        {"half of 279", pdLeftToRight, 279, 26, 0, 100, 50, ltrb(0, 0, 139, 26)},
        {"64-bit product", pdLeftToRight, 279, 26, 0, 4'000'000'000, 2'000'000'000,
         ltrb(0, 0, 139, 26)},
        {"negative Min", pdLeftToRight, 200, 20, -100, 100, 0, ltrb(0, 0, 100, 20)},
        {"right to left", pdRightToLeft, 279, 26, 0, 279, 10, ltrb(269, 0, 279, 26)},
        {"bottom to top", pdBottomToTop, 40, 30, 0, 30, 12, ltrb(0, 18, 40, 30)},
        {"top to bottom", pdTopToBottom, 40, 30, 0, 30, 12, ltrb(0, 0, 40, 12)},
        {"Position = Min", pdLeftToRight, 279, 26, 5, 100, 5, QRect()},
        {"Position < Min", pdRightToLeft, 279, 26, 5, 100, -7, QRect()},
        {"Position = Max", pdLeftToRight, 279, 26, 0, 100, 100, ltrb(0, 0, 279, 26)},
        {"Position = Max + 1000, clamped", pdBottomToTop, 40, 30, 0, 100, 1100, ltrb(0, 0, 40, 30)},
        {"Max = Min", pdLeftToRight, 279, 26, 10, 10, 50, QRect()},
        {"Max < Min", pdTopToBottom, 40, 30, 10, -10, 50, QRect()},
        {"full 64-bit range, middle", pdLeftToRight, 279, 26, kI64Min, kI64Max, 0,
         ltrb(0, 0, 139, 26)},
        {"full 64-bit range, one below Max", pdLeftToRight, 279, 26, kI64Min, kI64Max, kI64Max - 1,
         ltrb(0, 0, 278, 26)},
        {"huge Position over a tiny range", pdRightToLeft, 279, 26, kI64Min, kI64Min + 1, kI64Max,
         ltrb(0, 0, 279, 26)},
    };
    for (const FillCase& c : cases) {
        // A new bar for each row, so no value is left over from the row before.
        TALProgressBar bar;
        const QImage background = patterned(c.w, c.h, 40);
        const QImage barImage = patterned(c.w, c.h, 200);
        bar.SetBackground(background);
        bar.SetBar(barImage);
        bar.SetProgressDirection(c.direction);
        // Until SetMax runs, the bar holds the new Min beside its default Max of 100, so it also
        // has to cope with that range in passing.
        bar.SetMin(c.min);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        ASSERT_EQ(bar.size(), QSize(c.w, c.h)) << c.name;
        // An empty QRect contains no point, so the rows without a fill expect the background
        // everywhere.
        const auto expected = [&](int x, int y) {
            return c.fill.contains(x, y) ? barImage.pixel(x, y) : background.pixel(x, y);
        };
        expectPixels(bar.buffer(), expected, std::string(c.name) + " (buffer)");
        // Grabbing the widget goes through its painting code, so this also covers the way from the
        // buffer to the screen.
        expectPixels(bar.grab().toImage(), expected, std::string(c.name) + " (on screen)");
    }
}

// One row of the peak test. peakW and peakH are the size of the picture handed in, while peak is
// the rectangle where it should be drawn.
struct PeakCase {
    const char* name;
    TProgressDirection direction;
    int w, h;
    int peakW, peakH;
    std::int64_t max, position;
    int offsetX, offsetY;
    QRect peak;  // before clipping to the control
};

TEST(TALProgressBar, PeakRidesTheLeadingEdge) {
    // Along the fill the peak is centred on the leading edge, using half its size rounded down and
    // then doubled. In the first row 49 gives 24, so the left edge is 100 - 24 - 11 = 65 and the
    // width 48. Across the fill it is centred at full size: (26 - 24) / 2 - 1 = 0, and a height of
    // 25 stays 25. The last row moves it by the largest offsets an int can hold, which must not
    // wrap round and bring it back into view.
    const std::vector<PeakCase> cases = {
        // 49 wide: drawn 48 wide, squeezed.
        {"left to right", pdLeftToRight, 279, 26, 49, 24, 279, 100, -11, -1, ltrb(65, 0, 113, 24)},
        {"right to left", pdRightToLeft, 279, 26, 49, 24, 279, 100, -11, -1, ltrb(144, 0, 192, 24)},
        // 9 high: drawn 8 high.
        {"top to bottom", pdTopToBottom, 40, 200, 24, 9, 200, 100, 3, 2, ltrb(11, 98, 35, 106)},
        {"bottom to top", pdBottomToTop, 40, 200, 24, 9, 200, 50, 3, 2, ltrb(11, 148, 35, 156)},
        // (20 - 25) / 2 truncates toward zero to -2, not -3.
        {"halves truncate toward zero", pdLeftToRight, 100, 20, 10, 25, 100, 50, 0, 5,
         ltrb(45, 3, 55, 27)},
        {"clipped at the start edge", pdLeftToRight, 279, 26, 49, 24, 279, 1, -11, -1,
         ltrb(-34, 0, 14, 24)},
        {"clipped at the far edge", pdRightToLeft, 279, 26, 49, 24, 279, 1, 20, 10,
         ltrb(274, 11, 322, 35)},
        {"pushed far away", pdLeftToRight, 279, 26, 49, 24, 279, 100, INT_MAX, INT_MIN, QRect()},
    };
    // The patterned layers have blue 40 or 200, so a colour with blue 255 can come only from the
    // peak.
    const QRgb peakColour = qRgb(255, 0, 255);
    for (const PeakCase& c : cases) {
        TALProgressBar bar;
        const QImage background = patterned(c.w, c.h, 40);
        const QImage barImage = patterned(c.w, c.h, 200);
        bar.SetBackground(background);
        bar.SetBar(barImage);
        bar.SetPeak(solid(c.peakW, c.peakH, 0xff000000u | peakColour));
        bar.SetPeakX(c.offsetX);
        bar.SetPeakY(c.offsetY);
        bar.SetProgressDirection(c.direction);
        // Min keeps its default of 0 and max equals the extent in these rows, so position is also
        // the length of the fill in pixels.
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        // Taken from the bar itself, so this test judges the peak alone. Whether the length is
        // right is the business of the fill test above.
        const std::int64_t f = bar.fillLength();
        QRect fill;
        switch (c.direction) {
            case pdLeftToRight:
                fill = ltrb(0, 0, int(f), c.h);
                break;
            case pdRightToLeft:
                fill = ltrb(c.w - int(f), 0, c.w, c.h);
                break;
            case pdTopToBottom:
                fill = ltrb(0, 0, c.w, int(f));
                break;
            case pdBottomToTop:
                fill = ltrb(0, c.h - int(f), c.w, c.h);
                break;
        }
        // The peak is asked first because it lies over both fill and background. Only points on
        // the control are compared, which clips the expected rectangle without further work.
        const auto expected = [&](int x, int y) {
            if (c.peak.contains(x, y)) {
                return peakColour;
            }
            return fill.contains(x, y) ? barImage.pixel(x, y) : background.pixel(x, y);
        };
        expectPixels(bar.buffer(), expected, c.name);
    }
}

TEST(TALProgressBar, PeakOnlyStrictlyBetweenMinAndMax) {
    TALProgressBar bar;
    bar.SetBackground(solid(100, 10, 0xff000040));
    bar.SetBar(solid(100, 10, 0xff00c000));
    bar.SetPeak(solid(4, 10, 0xffff00ff));
    bar.SetMin(-50);
    bar.SetMax(50);
    // Counts the peak's columns along row 5. It fetches the buffer anew on each call, so it sees
    // the latest position.
    const auto peakPixels = [&] {
        int n = 0;
        for (int x = 0; x < 100; ++x) {
            n += rgbAt(bar.buffer(), x, 5) == 0xff00ffu;
        }
        return n;
    };
    bar.SetPosition(-50);
    EXPECT_EQ(peakPixels(), 0) << "at Min";
    // One step of 100 on a width of 100 puts the edge at 1. The 4 pixel wide peak then covers -1
    // to 2, which leaves columns 0, 1 and 2 visible.
    bar.SetPosition(-49);
    EXPECT_EQ(peakPixels(), 3) << "just above Min: the half at x < 0 is clipped";
    bar.SetPosition(40);
    EXPECT_EQ(peakPixels(), 4) << "below Max";
    // Centred on 100, the peak would still show columns 98 and 99. A count of 0 therefore means it
    // was left out, not clipped.
    bar.SetPosition(50);
    EXPECT_EQ(peakPixels(), 0) << "at Max";
    bar.SetPosition(5000);
    EXPECT_EQ(peakPixels(), 0) << "beyond Max";
    // Makes the range empty while Position is still 5000; the next call then sets a position above
    // both ends.
    bar.SetMax(-50);
    bar.SetPosition(0);
    EXPECT_EQ(peakPixels(), 0) << "Max = Min";
}

TEST(TALProgressBar, LayersBlendByTheirAlphaAndOpaqueLayersLoseIt) {
    TALProgressBar bar;
    // Fully transparent pixels with a colour: the colour must show, opaque.
    bar.SetBackground(solid(60, 10, qRgba(10, 20, 30, 0)));
    // Position 30 of 60 on a control 60 wide will end this fill at column 30, in the middle of the
    // peak. Its columns 28 and 29 then lie over the bar and 30 and 31 over the background.
    bar.SetBar(solid(60, 10, qRgba(200, 100, 50, 0)));
    // Peak with three columns of alpha 255, 128 and 0.
    QImage peak(4, 10, QImage::Format_ARGB32);
    for (int y = 0; y < 10; ++y) {
        peak.setPixel(0, y, qRgba(255, 255, 0, 255));
        peak.setPixel(1, y, qRgba(255, 255, 0, 128));
        peak.setPixel(2, y, qRgba(255, 255, 0, 0));
        peak.setPixel(3, y, qRgba(255, 255, 0, 0));
    }
    bar.SetPeak(peak);
    bar.SetMax(60);
    bar.SetPosition(30);  // peak from 28 to 32
    // Decoration 5x3 at (40, 2): alpha 255 in the first column, 0 in the rest.
    QImage decoration(5, 3, QImage::Format_ARGB32);
    // The transparent part is blue as well, so ignoring the alpha would show as blue at column 41.
    decoration.fill(qRgba(0, 0, 255, 0));
    for (int y = 0; y < 3; ++y) {
        decoration.setPixel(0, y, qRgba(0, 0, 255, 255));
    }
    bar.SetDecoration(decoration);
    bar.SetDecorX(40);
    bar.SetDecorY(2);

    const QImage& out = bar.buffer();
    EXPECT_EQ(rgbAt(out, 27, 5), qRgb(200, 100, 50) & 0xffffffu) << "bar, opaque";
    EXPECT_EQ(rgbAt(out, 45, 5), qRgb(10, 20, 30) & 0xffffffu) << "background, opaque";
    EXPECT_EQ(rgbAt(out, 28, 5), qRgb(255, 255, 0) & 0xffffffu) << "peak alpha 255";
    // Column 29 is still inside the fill, so the half-transparent yellow mixes with the bar's
    // (200, 100, 50). Red comes to (255 * 128 + 200 * 127) / 255 = 227, green to 177 and blue to
    // 24; the tolerance of 1 allows for another way of rounding.
    const QRgb mixed = out.pixel(29, 5);
    EXPECT_NEAR(qRed(mixed), (255 * 128 + 200 * 127) / 255, 1);
    EXPECT_NEAR(qGreen(mixed), (255 * 128 + 100 * 127) / 255, 1);
    EXPECT_NEAR(qBlue(mixed), (0 * 128 + 50 * 127) / 255, 1);
    EXPECT_EQ(rgbAt(out, 30, 5), qRgb(10, 20, 30) & 0xffffffu) << "peak alpha 0";
    EXPECT_EQ(rgbAt(out, 40, 2), qRgb(0, 0, 255) & 0xffffffu) << "decoration alpha 255";
    // Three rows starting at 2 end at row 4, so this is the last row of the decoration and row 5
    // is already clear of it.
    EXPECT_EQ(rgbAt(out, 40, 4), qRgb(0, 0, 255) & 0xffffffu);
    EXPECT_EQ(rgbAt(out, 40, 5), qRgb(10, 20, 30) & 0xffffffu) << "below the decoration";
    EXPECT_EQ(rgbAt(out, 41, 2), qRgb(10, 20, 30) & 0xffffffu) << "decoration alpha 0";
    EXPECT_EQ(rgbAt(out, 39, 2), qRgb(10, 20, 30) & 0xffffffu) << "left of the decoration";

    // The decoration lies over the peak and can be moved off the control without harm.
    bar.SetDecorX(28);
    // Column 28 holds the opaque column of both the peak and the decoration, so blue here settles
    // which one is on top.
    EXPECT_EQ(rgbAt(bar.buffer(), 28, 2), qRgb(0, 0, 255) & 0xffffffu);
    bar.SetDecorX(INT_MAX);
    bar.SetDecorY(INT_MIN);
    // The yellow of the peak is back, which shows that the decoration left nothing behind and that
    // the extreme offsets did not wrap round onto the control.
    EXPECT_EQ(rgbAt(bar.buffer(), 28, 2), qRgb(255, 255, 0) & 0xffffffu);
}

TEST(TALProgressBar, BackgroundSizesTheControl) {
    TALProgressBar bar;
    // The size and Max a bar has before any setter is called; other tests rely on this Max when
    // they set only a position.
    EXPECT_EQ(bar.size(), QSize(200, 20));
    EXPECT_EQ(bar.Max(), 100);
    bar.SetBackground(solid(279, 26, 0xff102030));
    EXPECT_EQ(bar.size(), QSize(279, 26));
    // The buffer follows the new size although the widget was never shown.
    EXPECT_EQ(bar.buffer().size(), QSize(279, 26));
}

TEST(TALProgressBar, UncoveredAreasAreBlackAndNeverStale) {
    TALProgressBar bar;
    const QImage background = solid(50, 10, 0xff203040);
    bar.SetBackground(background);
    // Must come after SetBackground, which would otherwise set the size back to 50x10.
    bar.resize(100, 20);  // larger than the background
    bar.SetBar(solid(100, 20, 0xffc08020));
    // First a long fill, then a short one: columns 20 to 79 would keep the bar's colour if the
    // buffer were not composed afresh.
    bar.SetPosition(80);
    bar.SetPosition(20);
    // The fill spans the full height of 20 because the bar picture is that large. The background
    // keeps its own 50x10 and is neither stretched nor repeated, and what is left is black.
    const auto expected = [&](int x, int y) -> QRgb {
        if (x < 20) {
            return 0xc08020;
        }
        return x < 50 && y < 10 ? 0x203040 : 0x000000;
    };
    expectPixels(bar.buffer(), expected, "after the fill went back");

    // A bar picture smaller than the fill shows only where it has pixels.
    bar.SetBar(solid(30, 5, 0xffc08020));
    // The fill now covers the whole control, yet beyond the 30x5 picture the background shows
    // through, not black.
    bar.SetPosition(100);
    const auto shortBar = [&](int x, int y) -> QRgb {
        if (x < 30 && y < 5) {
            return 0xc08020;
        }
        return x < 50 && y < 10 ? 0x203040 : 0x000000;
    };
    expectPixels(bar.buffer(), shortBar, "short bar");

    // No pictures at all: a black control, fill or not.
    TALProgressBar empty;
    // Without a background the control keeps its default size, so there is still a buffer to
    // compare.
    empty.SetPosition(50);
    expectPixels(
        empty.buffer(), [](int, int) { return QRgb(0); }, "no pictures");
}

// Counts the paint events a widget receives.
class PaintCounter : public QObject {
  public:
    int paints = 0;
    // Returning false passes the event on, so the bar still paints itself while being counted.
    bool eventFilter(QObject* /*watched*/, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        return false;
    }
};

TEST(TALProgressBar, EverySetterRepaintsBeforeReturningEvenWithTheSameValue) {
    QWidget window;
    window.resize(400, 100);
    // The window owns the bar and deletes it, so it is not deleted here.
    auto* bar = new TALProgressBar(&window);
    bar->SetBackground(patterned(279, 26, 40));
    bar->SetBar(patterned(279, 26, 200));
    window.show();
    // Widgets that are not visible receive no paint events, so counting before the window is
    // exposed would prove nothing.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    PaintCounter counter;
    // Installed only now, so the paints caused by setting up and showing the window are not
    // counted.
    bar->installEventFilter(&counter);

    const QImage decoration = solid(3, 3, 0x80ffffff);
    const QImage peak = solid(5, 5, 0xffff0000);
    // Most of the calls hand the bar the value it already has, so a setter that returns early on
    // an unchanged value fails here. The decoration and the peak are set for the first time and
    // stay in place for the rest of the test.
    const std::vector<std::pair<const char*, std::function<void()>>> setters = {
        {"SetProgressDirection", [&] { bar->SetProgressDirection(bar->Direction()); }},
        {"SetBackground", [&] { bar->SetBackground(bar->Background()); }},
        {"SetBar", [&] { bar->SetBar(bar->Bar()); }},
        {"SetDecoration", [&] { bar->SetDecoration(decoration); }},
        {"SetPeak", [&] { bar->SetPeak(peak); }},
        {"SetDecorX", [&] { bar->SetDecorX(bar->DecorationOffsetX()); }},
        {"SetDecorY", [&] { bar->SetDecorY(bar->DecorationOffsetY()); }},
        {"SetPeakX", [&] { bar->SetPeakX(bar->PeakOffsetX()); }},
        {"SetPeakY", [&] { bar->SetPeakY(bar->PeakOffsetY()); }},
        {"SetMin", [&] { bar->SetMin(bar->Min()); }},
        {"SetMax", [&] { bar->SetMax(bar->Max()); }},
        {"SetPosition", [&] { bar->SetPosition(bar->Position()); }},
    };
    for (const auto& [name, call] : setters) {
        const int before = counter.paints;
        call();
        // Exactly one more. No event loop runs in between, so a repaint that was merely scheduled
        // would count as none, and painting twice would fail too.
        EXPECT_EQ(counter.paints, before + 1) << name;
    }

    // The new value is what the control shows once the setter returns.
    const int before = counter.paints;
    bar->SetPosition(50);
    EXPECT_EQ(counter.paints, before + 1);
    // Half of 279 is 139, so column 138 is the last of the fill and 139 the first of the
    // background. Row 5 keeps clear of the peak, which lies in rows 10 to 14, and of the
    // decoration in the top left corner.
    EXPECT_EQ(rgbAt(bar->buffer(), 138, 5), rgbAt(bar->Bar(), 138, 5));
    EXPECT_EQ(rgbAt(bar->buffer(), 139, 5), rgbAt(bar->Background(), 139, 5));
    // From the right the fill starts at 279 - 139 = 140, so columns 138 and 140 swap their layers.
    bar->SetProgressDirection(pdRightToLeft);
    EXPECT_EQ(rgbAt(bar->buffer(), 138, 5), rgbAt(bar->Background(), 138, 5));
    EXPECT_EQ(rgbAt(bar->buffer(), 140, 5), rgbAt(bar->Bar(), 140, 5));
}

// `image` as a picture drawn at 2x (device pixel ratio 2).
QImage at2x(QImage image) {
    // The parameter is a copy, so the caller's picture keeps its ratio. The pixels stay as they
    // are; only the size they stand for is halved.
    image.setDevicePixelRatio(2);
    return image;
}

// Layers drawn at 2x: the bar composes in their pixels, twice the control's width and height, and
// the fill falls on whole pixels of them (half a control pixel), exactly where the formula over
// the doubled extent puts it; the peak and the decoration sit at their offsets doubled.
TEST(TALProgressBar, LayersDrawnAt2xComposeInTheirOwnPixels) {
    struct Case {
        const char* name;
        TProgressDirection direction;
        std::int64_t max, position;
        QRect fill;  // in the 2x buffer
    };
    // The extent is 558 here. Half of it is 279, an odd number that doubling the 1x result of 139
    // would miss by one. One part in 558 must show a single pixel, where the formula at 1x would
    // give none.
    const std::vector<Case> cases = {
        {"half of 279: 279 of 558", pdLeftToRight, 100, 50, ltrb(0, 0, 279, 52)},
        {"a third: 186 of 558", pdLeftToRight, 3, 1, ltrb(0, 0, 186, 52)},
        {"one part in 558", pdLeftToRight, 558, 1, ltrb(0, 0, 1, 52)},
        {"just below full", pdLeftToRight, 558, 557, ltrb(0, 0, 557, 52)},
        {"right to left, 7 of 558", pdRightToLeft, 558, 7, ltrb(551, 0, 558, 52)},
        {"bottom to top, 13 of 52", pdBottomToTop, 52, 13, ltrb(0, 39, 558, 52)},
    };
    const QImage background = patterned(558, 52, 40);
    const QImage barImage = patterned(558, 52, 200);
    for (const Case& c : cases) {
        TALProgressBar bar;
        bar.SetBackground(at2x(background));
        bar.SetBar(at2x(barImage));
        bar.SetProgressDirection(c.direction);
        bar.SetMax(c.max);
        bar.SetPosition(c.position);
        // The control measures half the picture in each direction, while the buffer keeps the full
        // number of pixels.
        ASSERT_EQ(bar.size(), QSize(279, 26)) << c.name;
        ASSERT_EQ(bar.buffer().size(), QSize(558, 52)) << c.name;
        EXPECT_EQ(bar.buffer().devicePixelRatio(), 2.0) << c.name;
        expectPixels(
            bar.buffer(),
            [&](int x, int y) {
                return c.fill.contains(x, y) ? barImage.pixel(x, y) : background.pixel(x, y);
            },
            c.name);
    }

    // The peak (48 x 24 drawn at 2x: 96 x 48) centred on the fill's edge at 279, shifted by the
    // offsets doubled; the decoration at its offsets doubled.
    TALProgressBar bar;
    bar.SetBackground(at2x(background));
    bar.SetBar(at2x(barImage));
    bar.SetPeak(at2x(solid(96, 48, 0xffff00ffu)));
    bar.SetPeakX(-11);
    bar.SetPeakY(1);
    bar.SetDecoration(at2x(solid(10, 6, 0xff00ff00u)));
    bar.SetDecorX(3);
    bar.SetDecorY(2);
    bar.SetPosition(50);
    // The fill ends at 279, half the peak is 48 and the offset of -11 doubles to -22, so it runs
    // from 209 to 305. Downwards, centring gives (52 - 48) / 2 = 2 and the offset adds another 2,
    // so it starts at row 4 and reaches the lower edge at 52.
    const QRect peak = ltrb(279 - 48 - 22, 2 + 2, 279 + 48 - 22, 2 + 48 + 2);
    expectPixels(
        bar.buffer(),
        [&](int x, int y) -> QRgb {
            // Offsets 3 and 2 double to 6 and 4, and the 10x6 picture ends at (16, 10). The order
            // of these checks is the order of the layers from the top down.
            if (ltrb(6, 4, 16, 10).contains(x, y)) {
                return qRgb(0, 255, 0);
            }
            if (peak.contains(x, y)) {
                return qRgb(255, 0, 255);
            }
            return x < 279 ? barImage.pixel(x, y) : background.pixel(x, y);
        },
        "peak and decoration");
}

// An operator's own 1x layer beside layers drawn at 2x is spread smoothly to 2x; with every layer
// at 1x the bar composes at 1x, whatever the screen.
TEST(TALProgressBar, A1xLayerAmong2xLayersIsSpreadSmoothly) {
    const QImage own = patterned(279, 26, 90);
    TALProgressBar bar;
    bar.SetBackground(own);
    bar.SetBar(at2x(solid(558, 52, 0xff102030u)));
    bar.SetPosition(50);
    ASSERT_EQ(bar.size(), QSize(279, 26));
    ASSERT_EQ(bar.buffer().size(), QSize(558, 52));
    // The expected picture is made with Qt's own smooth scaling, and in the opaque format, because
    // the background loses its alpha before it is shown.
    const QImage spread = own.convertToFormat(QImage::Format_RGB32)
                              .scaled(558, 52, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    expectPixels(
        bar.buffer(),
        [&](int x, int y) { return x < 279 ? qRgb(0x10, 0x20, 0x30) : spread.pixel(x, y); },
        "1x background under a 2x bar");
    // Replaces the only 2x layer. The buffer must fall back to 1x, so its resolution follows the
    // layers present now and not the highest one seen so far.
    bar.SetBar(solid(279, 26, 0xff102030u));
    EXPECT_EQ(bar.buffer().size(), QSize(279, 26));
    EXPECT_EQ(bar.buffer().devicePixelRatio(), 1.0);
}

}  // namespace
}  // namespace quarnel
