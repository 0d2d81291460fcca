#include "ui/TImgBtn.h"

#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTest>
#include <QWidget>
#include <QWindow>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "common/MessageBoxes.h"
#include "support/RecordingMessageBoxes.h"

namespace quarnel {
namespace {

// Every test records the boxes; none may open a real, blocking one.
class TImgBtnTest : public ::testing::Test {
  protected:
    void SetUp() override { TImgBtn::setMessageBoxes(&recorder); }
    void TearDown() override { TImgBtn::setMessageBoxes(nullptr); }
    test::RecordingMessageBoxes recorder;
};

QImage solid(int w, int h, QRgb argb) {
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(argb);
    return image;
}

// A frame whose colours vary per pixel and per frame number.
QImage frameImage(int w, int h, int n, bool withAlpha) {
    QImage image(w, h, withAlpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const int alpha = withAlpha ? (x * 37 + y * 11 + n * 50) % 256 : 255;
            image.setPixel(x, y,
                           qRgba((x * 13 + n * 70) % 256, (y * 29 + n * 5) % 256,
                                 (x * y + n * 90) % 256, alpha));
        }
    }
    return image;
}

// The animation strip that encodes the given frames: frame 0 on top as it is, then each frame's
// colour bytes XORed with the previous frame's. The alpha of bands after the first is noise that
// the button must ignore.
QImage encodeStrip(const std::vector<QImage>& frames) {
    const int w = frames[0].width();
    const int h = frames[0].height();
    QImage strip(w, h * int(frames.size()), frames[0].format());
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            strip.setPixel(x, y, frames[0].pixel(x, y));
        }
    }
    for (size_t i = 1; i < frames.size(); ++i) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < w; ++x) {
                const QRgb diff = (frames[i].pixel(x, y) ^ frames[i - 1].pixel(x, y)) & 0xffffffu;
                const QRgb noiseAlpha = QRgb((x + y + i) * 77 % 256) << 24;
                strip.setPixel(x, int(i) * h + y, diff | noiseAlpha);
            }
        }
    }
    return strip;
}

// The frame as the button must cut it: colours of the frame, alpha of frame 0.
QImage withAlphaOf(const QImage& frame, const QImage& alphaSource) {
    QImage out = frame.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y) {
        for (int x = 0; x < out.width(); ++x) {
            out.setPixel(x, y,
                         (out.pixel(x, y) & 0xffffffu) | (alphaSource.pixel(x, y) & 0xff000000u));
        }
    }
    return out;
}

// Pixel equality of two pictures regardless of their storage formats.
::testing::AssertionResult samePixels(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        return ::testing::AssertionFailure() << "sizes differ: " << a.width() << "x" << a.height()
                                             << " vs " << b.width() << "x" << b.height();
    }
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (a.pixel(x, y) != b.pixel(x, y)) {
                return ::testing::AssertionFailure()
                       << "pixel (" << x << ", " << y << "): " << std::hex << a.pixel(x, y)
                       << " vs " << b.pixel(x, y);
            }
        }
    }
    return ::testing::AssertionSuccess();
}

TEST_F(TImgBtnTest, StripsAreCutIntoFramesWithTheAlphaOfTheFirst) {
    struct Case {
        const char* name;
        bool withAlpha;
        std::vector<int> frameNumbers;  // equal numbers make equal frames (an all-zero band)
    };
    const std::vector<Case> cases = {
        {"RGBA, three frames", true, {0, 1, 2}},
        {"RGB, three frames", false, {0, 1, 2}},
        {"band 1 all zero", true, {0, 0, 3}},
    };
    for (const Case& c : cases) {
        TImgBtn button;
        button.resize(20, 10);
        std::vector<QImage> frames;
        for (int n : c.frameNumbers) {
            frames.push_back(frameImage(20, 10, n, c.withAlpha));
        }
        const QImage strip = encodeStrip(frames);
        if (c.frameNumbers[0] == c.frameNumbers[1]) {
            for (int x = 0; x < 20; ++x) {
                ASSERT_EQ(strip.pixel(x, 10) & 0xffffffu, 0u);
            }
        }
        button.SetFramesCount(3);
        button.SetUpPict(strip);
        ASSERT_EQ(button.UpFrames().size(), 3u) << c.name;
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_TRUE(samePixels(button.UpFrames()[i], withAlphaOf(frames[i], frames[0])))
                << c.name << ", frame " << i;
            EXPECT_EQ(button.UpFrames()[i].hasAlphaChannel(), c.withAlpha) << c.name;
        }
        EXPECT_TRUE(button.OverFrames().empty());
        EXPECT_TRUE(button.UpPict() == strip) << "the whole picture is kept";
        EXPECT_TRUE(recorder.boxes.empty()) << c.name;
    }
}

TEST_F(TImgBtnTest, GreyStripsAreCutOnTheirDecodedColours) {
    TImgBtn button;
    button.resize(4, 2);
    QImage strip(4, 4, QImage::Format_Grayscale8);
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            strip.scanLine(y)[x] = uchar(y < 2 ? 0x50 + x : 0x0f);
        }
    }
    button.SetFramesCount(2);
    button.SetUpPict(strip);
    ASSERT_EQ(button.UpFrames().size(), 2u);
    const int grey = (0x50 + 3) ^ 0x0f;
    EXPECT_EQ(button.UpFrames()[1].pixel(3, 1), qRgb(grey, grey, grey));
    EXPECT_EQ(button.UpFrames()[0].pixel(3, 1), qRgb(0x53, 0x53, 0x53));
}

TEST_F(TImgBtnTest, TicksCycleTheFramesOfTheCurrentLook) {
    TImgBtn button;
    button.resize(20, 10);
    std::vector<QImage> up, over;
    for (int n = 0; n < 3; ++n) {
        up.push_back(frameImage(20, 10, n, false));
        over.push_back(frameImage(20, 10, n + 10, false));
    }
    button.SetUpPict(encodeStrip(up));      // FramesCount 1 yet: a mismatch, no frames
    button.SetOverPict(encodeStrip(over));  // (the boxes are checked in their own test)
    EXPECT_TRUE(button.UpFrames().empty());
    button.SetFramesCount(3);
    EXPECT_FALSE(button.FramesReady());

    // The first tick cuts all looks against the control's size, then shows frame 0.
    button.OnTimer();
    EXPECT_TRUE(button.FramesReady());
    ASSERT_EQ(button.UpFrames().size(), 3u);
    ASSERT_EQ(button.OverFrames().size(), 3u);
    EXPECT_TRUE(samePixels(button.Picture(), up[0]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), up[1]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), up[2]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), up[0]));
    EXPECT_EQ(button.FrameIndex(), 1u);

    // The index is shared: entering shows the hover look's frame at the same index.
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QApplication::sendEvent(&button, &enter);
    EXPECT_EQ(button.State(), TImgBtn::Over);
    EXPECT_TRUE(samePixels(button.Picture(), over[1]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), over[1]));
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), over[2]));
    button.OnTimer();
    EXPECT_EQ(button.FrameIndex(), 1u);

    // 0 means one frame and keeps the lists; ticks then stay on frame 0.
    button.SetFramesCount(0);
    EXPECT_EQ(button.FramesCount(), 1u);
    EXPECT_EQ(button.FrameIndex(), 0u);
    EXPECT_TRUE(button.FramesReady());
    EXPECT_EQ(button.UpFrames().size(), 3u);
    button.OnTimer();
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), over[0]));
    EXPECT_EQ(button.FrameIndex(), 0u);
}

TEST_F(TImgBtnTest, SizeMismatchShowsTheBoxAndFallsBackToTheWholePicture) {
    TImgBtn button;
    button.setObjectName("StartBtn");
    button.resize(146, 109);
    const QImage tooTall = solid(146, 110, 0xff336699);
    button.SetUpPict(tooTall);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].text,
              QString::fromUtf8("Wymiarowości się nie zgadzają w \"StartBtn\"."));
    EXPECT_EQ(recorder.boxes[0].caption, "146x110; 146x109");
    EXPECT_EQ(recorder.boxes[0].icon, MessageIcon::None);
    EXPECT_TRUE(button.UpFrames().empty());

    // The first tick cuts every look again, so the box comes once more; the whole picture shows.
    button.OnTimer();
    EXPECT_EQ(recorder.boxes.size(), 2u);
    EXPECT_TRUE(button.Picture() == tooTall);

    // The strip height in the caption is FramesCount times the control's height.
    button.SetFramesCount(3);
    button.SetDisPict(solid(146, 300, 0xff000000));
    ASSERT_EQ(recorder.boxes.size(), 3u);
    EXPECT_EQ(recorder.boxes[2].caption, "146x300; 146x327");

    // Pictures of the control's size, and empty ones, are plain looks without a box.
    button.SetFramesCount(1);
    button.SetOverPict(solid(146, 109, 0xff000000));
    button.SetDownPict(QImage());
    EXPECT_EQ(recorder.boxes.size(), 3u);
    EXPECT_TRUE(button.OverFrames().empty());
}

// A picture drawn at 2x (device pixel ratio 2) counts in the control's units: one of twice the
// control's pixel size is a still look and gives AutoSize the control's size, a strip of them
// is cut into frames of ratio 2, and one of the control's pixel size is a mismatch.
TEST_F(TImgBtnTest, PicturesAt2xCountInTheControlsUnits) {
    TImgBtn button;
    button.setObjectName("CloseBtn");
    QImage still = solid(26, 22, 0xff336699);
    still.setDevicePixelRatio(2);
    button.SetAutoSize(true);
    button.SetPicture(still);
    EXPECT_EQ(button.size(), QSize(13, 11));
    button.SetUpPict(still);
    EXPECT_TRUE(recorder.boxes.empty());
    EXPECT_TRUE(button.UpFrames().empty());

    button.SetFramesCount(2);
    QImage strip = encodeStrip({frameImage(26, 22, 0, true), frameImage(26, 22, 1, true)});
    strip.setDevicePixelRatio(2);
    button.SetOverPict(strip);
    ASSERT_EQ(button.OverFrames().size(), 2u);
    EXPECT_EQ(button.OverFrames()[1].size(), QSize(26, 22));
    EXPECT_EQ(button.OverFrames()[1].devicePixelRatio(), 2.0);
    EXPECT_TRUE(recorder.boxes.empty());

    button.SetFramesCount(1);
    QImage halfSize = solid(13, 11, 0xff336699);
    halfSize.setDevicePixelRatio(2);
    button.SetDownPict(halfSize);
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "13x11; 26x22");
}

TEST_F(TImgBtnTest, AFrameCountWhoseProductWrapsIn32BitsIsAMismatch) {
    TImgBtn button;
    button.setObjectName("wrap");
    button.resize(3, 2);
    // (2^31 + 2) * 2 is 4 modulo 2^32: a 3x4 picture must not pass for a strip of that many frames.
    button.SetFramesCount(0x80000002u);
    button.SetUpPict(solid(3, 4, 0xff112233));
    EXPECT_TRUE(button.UpFrames().empty());
    ASSERT_EQ(recorder.boxes.size(), 1u);
    EXPECT_EQ(recorder.boxes[0].caption, "3x4; 3x4294967300");
    button.OnTimer();
    EXPECT_TRUE(button.Picture() == button.UpPict());
}

TEST_F(TImgBtnTest, UnknownPictureChangeIsAnError) {
    TImgBtn button;
    QImage stranger = solid(2, 2, 0xff000000);
    try {
        button.OnChange(&stranger);
        FAIL() << "no error";
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "Invalid picture!");
    }
}

// A shown window with one button whose looks are solid colours of its size.
class MouseTest : public TImgBtnTest {
  protected:
    static constexpr QRgb kUp = 0xff0000ff, kOver = 0xff00ff00, kDown = 0xffff0000,
                          kDis = 0xff808080;
    void SetUp() override {
        TImgBtnTest::SetUp();
        window.resize(200, 100);
        button = new TImgBtn(&window);
        button->setGeometry(50, 30, 40, 20);
        button->SetUpPict(solid(40, 20, kUp));
        button->SetOverPict(solid(40, 20, kOver));
        button->SetDownPict(solid(40, 20, kDown));
        button->SetDisPict(solid(40, 20, kDis));
        button->SetPicture(button->UpPict());
        window.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    }
    // The look shown now, by its colour.
    QRgb look() const { return button->Picture().pixel(0, 0); }
    void enter() {
        QEnterEvent event(QPointF(5, 5), QPointF(55, 35), QPointF(55, 35));
        QApplication::sendEvent(button, &event);
    }
    void leave() {
        QEvent event(QEvent::Leave);
        QApplication::sendEvent(button, &event);
    }
    void press(Qt::MouseButton which, QPoint at = QPoint(5, 5)) {
        QTest::mousePress(button, which, {}, at);
    }
    void release(Qt::MouseButton which, QPoint at = QPoint(5, 5)) {
        QTest::mouseRelease(button, which, {}, at);
    }

    QWidget window;
    TImgBtn* button = nullptr;
};

TEST_F(MouseTest, PressLeaveReleaseOutsideGivesNoClick) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    enter();
    EXPECT_EQ(look(), kOver);
    press(Qt::LeftButton);
    EXPECT_EQ(look(), kDown);
    EXPECT_EQ(button->State(), TImgBtn::Down);
    EXPECT_TRUE(button->Pressed());
    leave();
    EXPECT_EQ(look(), kDown) << "held: leaving keeps the pressed look";
    enter();
    EXPECT_EQ(look(), kDown) << "held: re-entering keeps the pressed look";
    leave();
    release(Qt::LeftButton, QPoint(-10, 40));
    EXPECT_EQ(look(), kUp);
    EXPECT_EQ(button->State(), TImgBtn::Up);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(MouseTest, ThroughTheWindowAReleaseOutsideStillReachesTheButton) {
    // Events enter at the window as the system delivers them; Qt routes them to the button,
    // sends enter and leave, and keeps the button as the target while the left button is held.
    QSignalSpy clicks(button, &TImgBtn::clicked);
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mouseMove(handle, QPoint(10, 10));
    QTest::mouseMove(handle, QPoint(60, 40));
    EXPECT_EQ(look(), kOver);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(look(), kDown);
    QTest::mouseMove(handle, QPoint(150, 80));
    EXPECT_EQ(look(), kDown);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(150, 80));
    EXPECT_EQ(look(), kUp);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(clicks.count(), 0);

    QTest::mouseMove(handle, QPoint(60, 40));
    EXPECT_EQ(look(), kOver);
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(60, 40));
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(61, 41));
    EXPECT_EQ(look(), kUp);
    EXPECT_EQ(clicks.count(), 1);

    // Disabled while held: the release still ends the press, without a click.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(60, 40));
    button->SetEnabled(false);
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(look(), kDis);
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(MouseTest, PressAndReleaseOverTheButtonClicksOnceAndShowsTheNormalLook) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    enter();
    press(Qt::LeftButton);
    EXPECT_EQ(look(), kDown);
    release(Qt::LeftButton);
    EXPECT_EQ(look(), kUp) << "normal look, not hover, after the release";
    EXPECT_EQ(button->State(), TImgBtn::Up);
    EXPECT_EQ(clicks.count(), 1);
    // Hover comes back with the next entry.
    leave();
    enter();
    EXPECT_EQ(look(), kOver);
    // What the control draws is the look it shows.
    QTest::qWait(0);
    const QImage onScreen = window.grab().toImage();
    EXPECT_EQ(onScreen.pixel(60, 40) & 0xffffffu, kOver & 0xffffffu);
}

// A double-click is one click: its second press shows the pressed look, its release no click.
// A press after it is a new click again.
TEST_F(MouseTest, ADoubleClickIsOneClick) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    QWindow* handle = window.windowHandle();
    ASSERT_NE(handle, nullptr);
    QTest::mouseMove(handle, QPoint(60, 40));
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(look(), kUp);
    EXPECT_FALSE(button->Pressed());

    QTest::mouseClick(handle, Qt::LeftButton, {}, QPoint(60, 40));
    EXPECT_EQ(clicks.count(), 2);
    // The second press alone, as the widget sees it: pressed look, no click at its release.
    QMouseEvent second(QEvent::MouseButtonDblClick, QPointF(5, 5), QPointF(55, 35), Qt::LeftButton,
                       Qt::LeftButton, {});
    QApplication::sendEvent(button, &second);
    EXPECT_EQ(look(), kDown);
    release(Qt::LeftButton);
    EXPECT_EQ(clicks.count(), 2);
    EXPECT_EQ(look(), kUp);
}

TEST_F(MouseTest, RightButtonChangesNoLookButItsReleaseEndsAPress) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    enter();
    press(Qt::RightButton);
    EXPECT_EQ(look(), kOver);
    EXPECT_FALSE(button->Pressed());
    release(Qt::RightButton);
    EXPECT_EQ(look(), kOver);
    EXPECT_EQ(button->State(), TImgBtn::Over);

    press(Qt::LeftButton);
    EXPECT_TRUE(button->Pressed());
    release(Qt::RightButton);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(look(), kDown) << "the right button's release shows nothing new";
    leave();
    EXPECT_EQ(look(), kUp) << "no longer pressed: leaving shows the normal look";
    EXPECT_EQ(clicks.count(), 0);
}

TEST_F(MouseTest, DisabledButtonKeepsItsLookAndGivesNoClick) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    button->SetEnabled(false);
    EXPECT_EQ(look(), kDis);
    EXPECT_EQ(button->State(), TImgBtn::Disabled);
    EXPECT_FALSE(button->isEnabled());
    enter();
    EXPECT_EQ(look(), kDis);
    press(Qt::LeftButton);
    release(Qt::LeftButton);
    leave();
    EXPECT_EQ(look(), kDis);
    EXPECT_EQ(button->State(), TImgBtn::Disabled);
    button->OnTimer();
    EXPECT_EQ(look(), kDis);
    EXPECT_EQ(clicks.count(), 0);

    button->SetEnabled(true);
    EXPECT_EQ(look(), kUp);
    EXPECT_EQ(button->State(), TImgBtn::Up);
    EXPECT_TRUE(button->isEnabled());
}

TEST_F(MouseTest, ReleaseWhileDisabledEndsThePressWithoutAClick) {
    QSignalSpy clicks(button, &TImgBtn::clicked);
    enter();
    press(Qt::LeftButton);
    button->SetEnabled(false);  // the update job disables the button while it is held
    EXPECT_TRUE(button->Pressed()) << "disabling leaves Pressed as it is";
    release(Qt::LeftButton);
    EXPECT_FALSE(button->Pressed());
    EXPECT_EQ(look(), kDis);
    EXPECT_EQ(button->State(), TImgBtn::Disabled);
    EXPECT_EQ(clicks.count(), 0);

    // Enabled again, hover works at once (a stale press would block it).
    button->SetEnabled(true);
    enter();
    EXPECT_EQ(look(), kOver);
}

TEST_F(TImgBtnTest, EnablingShowsTheWholePictureAtOnceAndTheFrameAtTheNextTick) {
    TImgBtn button;
    button.resize(20, 10);
    const std::vector<QImage> frames = {frameImage(20, 10, 0, false), frameImage(20, 10, 1, false)};
    const QImage strip = encodeStrip(frames);
    button.SetFramesCount(2);
    button.SetUpPict(strip);
    button.SetDisPict(solid(20, 10, 0xff808080));
    button.SetAutoSize(true);
    button.SetEnabled(false);
    button.OnTimer();
    button.SetEnabled(true);
    EXPECT_TRUE(button.Picture() == strip) << "the whole strip";
    EXPECT_EQ(button.size(), QSize(20, 20)) << "AutoSize takes the strip's size";
    button.OnTimer();
    EXPECT_TRUE(samePixels(button.Picture(), frames[1]));
    EXPECT_EQ(button.size(), QSize(20, 10));
}

TEST_F(TImgBtnTest, AutoSizeFollowsNonEmptyPictures) {
    TImgBtn button;
    button.resize(50, 50);
    button.SetPicture(solid(30, 20, 0xff000000));
    EXPECT_EQ(button.size(), QSize(50, 50)) << "no AutoSize";
    button.SetAutoSize(true);
    EXPECT_EQ(button.size(), QSize(30, 20));
    button.SetPicture(solid(13, 11, 0xff000000));
    EXPECT_EQ(button.size(), QSize(13, 11));
    button.SetPicture(QImage());
    EXPECT_EQ(button.size(), QSize(13, 11)) << "an empty picture keeps the size";
}

TEST_F(TImgBtnTest, PictureIsDrawnAtItsOwnSizeWithItsAlpha) {
    QWidget window;
    window.resize(100, 60);
    window.setAutoFillBackground(true);
    QPalette palette;
    palette.setColor(QPalette::Window, QColor(10, 20, 30));
    window.setPalette(palette);
    auto* button = new TImgBtn(&window);
    button->setGeometry(10, 10, 40, 30);
    QImage picture = solid(20, 10, qRgba(255, 0, 0, 255));
    picture.setPixel(0, 0, qRgba(0, 255, 0, 0));
    button->SetPicture(picture);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    EXPECT_EQ(shot.pixel(11, 11) & 0xffffffu, 0xff0000u) << "the picture";
    EXPECT_EQ(shot.pixel(29, 19) & 0xffffffu, 0xff0000u) << "its last pixel";
    EXPECT_EQ(shot.pixel(10, 10) & 0xffffffu, 0x0a141eu) << "alpha 0 shows what lies beneath";
    EXPECT_EQ(shot.pixel(30, 10) & 0xffffffu, 0x0a141eu) << "right of the picture";
    EXPECT_EQ(shot.pixel(10, 20) & 0xffffffu, 0x0a141eu) << "below the picture";
}

TEST_F(TImgBtnTest, TheTimerTicksEveryIntervalAndZeroStopsIt) {
    {
        // Running from construction: the first tick, a second later, shows the normal look.
        TImgBtn fresh;
        fresh.resize(20, 10);
        fresh.SetUpPict(solid(20, 10, 0xff00ff00));
        EXPECT_TRUE(fresh.Picture().isNull());
        EXPECT_TRUE(QTest::qWaitFor([&] { return !fresh.Picture().isNull(); }, 10000));
    }
    TImgBtn button;
    button.resize(20, 10);
    const std::vector<QImage> frames = {frameImage(20, 10, 0, false), frameImage(20, 10, 1, false)};
    button.SetFramesCount(2);
    button.SetUpPict(encodeStrip(frames));
    button.SetInterval(5);
    EXPECT_TRUE(QTest::qWaitFor([&] { return samePixels(button.Picture(), frames[1]); }, 10000));

    // Any tick would replace this picture with a frame of the normal look.
    button.SetInterval(0);
    const QImage marker = solid(20, 10, 0xff123456);
    button.SetPicture(marker);
    QTest::qWait(50);
    EXPECT_TRUE(button.Picture() == marker) << "no ticks with interval 0";
}

}  // namespace
}  // namespace quarnel
