// The two launcher windows on a real X server (Xvfb; without a window manager, under openbox, and
// under openbox with a compositor, as X11Desktop sets up), driven with xdotool: stacking, dragging
// by the drag areas with both windows sampled at every step, presses on buttons that do not drag,
// what a press where the launcher shows nothing reaches, the colour key on the screen, minimising.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QThread>
#include <QWindow>
#include <functional>
#include <memory>

#include "support/QProcessReport.h"
#include "ui/LayoutPictures.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"
#include "ui/WindowRegion.h"
#include "ui/X11Window.h"
#include "window/LauncherFixture.h"
#include "window/X11Desktop.h"

namespace quarnel::test {
namespace {

// Runs xdotool with the arguments and waits for it.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    const ProcessEnd end = finishProcess(process, 20000);
    ASSERT_TRUE(end.finished);
    ASSERT_EQ(end.exitCode, 0);
}

// xdotool's arguments for a point in Qt's screen coordinates: the device pixel at its corner.
QStringList at(QPoint global) {
    const QPoint device = toDevice(global);
    return {QString::number(device.x()), QString::number(device.y())};
}

// Runs events until `done` holds or `guardMs` have passed; whether it holds.
bool settles(const std::function<bool()>& done, int guardMs = 5000) {
    QElapsedTimer guard;
    guard.start();
    while (!done()) {
        if (guard.elapsed() > guardMs) {
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(1);
    }
    return true;
}

// The opaque colour of a rendering (at its device pixel ratio) at the device pixel in the corner
// of a point in window coordinates: the pixel screenPixel reads there.
QRgb shownPixel(const QImage& rendered, QPoint local) {
    const qreal ratio = rendered.devicePixelRatio();
    return rendered.pixel((QPointF(local) * ratio).toPoint()) | 0xff000000u;
}

// The screen's device pixels over a rectangle in Qt's screen coordinates.
QImage screenArea(const QRect& global) {
    QImage grabbed = QGuiApplication::primaryScreen()
                         ->grabWindow(0, global.x(), global.y(), global.width(), global.height())
                         .toImage()
                         .convertToFormat(QImage::Format_RGB32);
    grabbed.setDevicePixelRatio(1);
    return grabbed;
}

// How many of the opaque pixels of `expected` the screen area `shown` (of the same size) does not
// show, within 2 of each channel; -1 for areas of other sizes.
int missedPixels(const QImage& shown, const QImage& expected) {
    if (shown.size() != expected.size()) {
        return -1;
    }
    const QImage want = expected.convertToFormat(QImage::Format_ARGB32);
    int missed = 0;
    for (int y = 0; y < want.height(); ++y) {
        for (int x = 0; x < want.width(); ++x) {
            const QRgb w = want.pixel(x, y);
            const QRgb g = shown.pixel(x, y);
            if (qAlpha(w) == 255 &&
                (std::abs(qRed(w) - qRed(g)) > 2 || std::abs(qGreen(w) - qGreen(g)) > 2 ||
                 std::abs(qBlue(w) - qBlue(g)) > 2)) {
                ++missed;
            }
        }
    }
    return missed;
}

// A stand-in for the desktop: a window over the whole screen beneath everything, which records
// the presses it gets. The window manager does not manage it.
class Desktop : public QWidget {
  public:
    Desktop() {
        setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint |
                       Qt::WindowStaysOnBottomHint);
        setGeometry(QGuiApplication::primaryScreen()->geometry());
        show();
        lower();
    }
    std::vector<QPoint> presses;

  protected:
    void mousePressEvent(QMouseEvent* event) override {
        presses.push_back(event->globalPosition().toPoint());
    }
};

class X11Launcher : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (X11Desktop::unavailable().empty()) {
            game_ = std::make_unique<PublishedGame>();
        }
    }
    static void TearDownTestSuite() { game_.reset(); }

    void SetUp() override {
        if (!game_) {
            GTEST_SKIP() << X11Desktop::unavailable();
        }
        LauncherSettings settings;
        settings.server = game_->url();
        launcher_ = std::make_unique<LauncherFixture>(settings);
        launcher_->createWindows();
        ASSERT_NE(launcher_->foreground(), nullptr);
        launcher_->waitForJob();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher_->background()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher_->foreground()));
        // Whatever a window manager did when it mapped them, the two are together.
        ASSERT_TRUE(settles([&] { return serverPosition(&fg()) == serverPosition(&bg()); }));
        xdotool({"mousemove", "0", "0"});  // no button under the pointer
        QTest::qWait(50);
        urls_ = std::make_unique<UrlRecorder>();
        QDesktopServices::setUrlHandler("https", urls_.get(), "openUrl");
    }
    void TearDown() override {
        QDesktopServices::unsetUrlHandler("https");
        launcher_.reset();
    }

    TMainForm& fg() { return *launcher_->foreground(); }
    TMainForm& bg() { return *launcher_->background(); }
    QPoint global(const QWidget* control, QPoint inside) {
        return fg().mapToGlobal(control->geometry().topLeft() + inside);
    }
    // Presses the left button at `from`, moves the pointer in steps by `by`, releases.
    void drag(QPoint from, QPoint by) {
        QStringList steps = QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"};
        for (int i = 1; i <= 4; ++i) {
            steps += QStringList{"mousemove"} + at(from + by * i / 4);
        }
        steps += QStringList{"mouseup", "1"};
        xdotool(steps);
    }
    void dragInSteps(QPoint from, const char* what);
    // Whether the screen shows the foreground's Play button where it belongs (waiting a little
    // for a window manager).
    bool controlsOnTheScreen() {
        const QImage shown = launcher_->renderForeground(deviceScale());
        const QPoint inside = fg().StartBtn->geometry().center();
        return settles([&] {
            return similarColour(screenPixel(fg().mapToGlobal(inside)), shownPixel(shown, inside));
        });
    }

    static std::unique_ptr<PublishedGame> game_;
    std::unique_ptr<LauncherFixture> launcher_;
    std::unique_ptr<UrlRecorder> urls_;
};

std::unique_ptr<PublishedGame> X11Launcher::game_;

TEST_F(X11Launcher, BothWindowsAreStackedTheForegroundAbove) {
    EXPECT_EQ(fg().pos(), bg().pos());
    EXPECT_EQ(fg().windowHandle()->transientParent(), bg().windowHandle());
    // The foreground's controls are on the screen, over the background picture ...
    const QImage shown = launcher_->renderForeground(deviceScale());
    for (QWidget* control :
         {static_cast<QWidget*>(fg().StartBtn), static_cast<QWidget*>(fg().CancelBtn),
          static_cast<QWidget*>(fg().total_progress)}) {
        const QPoint inside(control->width() / 2, control->height() / 2);
        const QRgb expected = shownPixel(shown, control->geometry().topLeft() + inside);
        // A window manager maps the windows in its own time.
        EXPECT_TRUE(settles([&] {
            return similarColour(screenPixel(global(control, inside)), expected);
        })) << control->objectName().toStdString()
            << ": " << std::hex << screenPixel(global(control, inside)) << " instead of "
            << expected;
    }
    // ... and outside its region the background window shows through, pixel for pixel.
    const QPoint title(400, 250);
    ASSERT_FALSE(fg().windowRegion().contains(title));
    const QRgb layered = bg().layeredPicture().pixel(title) | 0xff000000u;
    EXPECT_TRUE(
        settles([&] { return similarColour(screenPixel(bg().mapToGlobal(title)), layered); }));
    // The taskbar and the window switcher get the bundle's icon.
    EXPECT_EQ(windowIconSize(&bg()), QSize(256, 256));
}

// Drags from `from` in steps of (10, 7) pixels. After every step both windows must have come to
// the place the pointer asks for, and be at the same place: sampled from the X server, not from Qt.
void X11Launcher::dragInSteps(QPoint from, const char* what) {
    const QPoint start = serverPosition(&bg());
    ASSERT_EQ(serverPosition(&fg()), start);
    xdotool(QStringList{"mousemove"} + at(from) + QStringList{"mousedown", "1"});
    for (int step = 1; step <= 6; ++step) {
        const QPoint expected = start + QPoint(10, 7) * step;
        xdotool(QStringList{"mousemove"} + at(from + QPoint(10, 7) * step));
        settles(
            [&] { return serverPosition(&fg()) == expected && serverPosition(&bg()) == expected; });
        const QPoint fgAt = serverPosition(&fg());
        const QPoint bgAt = serverPosition(&bg());
        EXPECT_EQ(fgAt, bgAt) << what << ", step " << step << ": controls at " << fgAt.x() << ","
                              << fgAt.y() << ", picture at " << bgAt.x() << "," << bgAt.y();
        EXPECT_EQ(fgAt, expected) << what << ", step " << step;
    }
    xdotool({"mouseup", "1"});
    // Nothing comes after the release: the reports of the drag's moves change nothing.
    QTest::qWait(300);
    EXPECT_EQ(serverPosition(&fg()), start + QPoint(60, 42)) << what;
    EXPECT_EQ(serverPosition(&bg()), start + QPoint(60, 42)) << what;
    EXPECT_TRUE(settles([&] { return fg().pos() == start + QPoint(60, 42); })) << what;
    EXPECT_EQ(bg().pos(), fg().pos()) << what;
}

TEST_F(X11Launcher, DraggingMovesBothWindowsTogetherAtEveryStep) {
    dragInSteps(global(fg().lblStatus, QPoint(40, 7)), "by the status line");
    dragInSteps(global(fg().total_progress, QPoint(100, 15)), "by a progress bar");
    dragInSteps(bg().mapToGlobal(QPoint(400, 250)), "by the picture");
    // The X server has the background there too: its picture is on the screen at the new place.
    const QPoint title(400, 250);
    EXPECT_TRUE(settles([&] {
        return similarColour(screenPixel(bg().mapToGlobal(title)),
                             bg().layeredPicture().pixel(title) | 0xff000000u);
    }));
}

TEST_F(X11Launcher, APressOnAButtonDoesNotDrag) {
    const QPoint start = fg().pos();
    drag(global(fg().WebsiteBtn, QPoint(50, 13)), QPoint(70, 50));
    QTest::qWait(200);
    EXPECT_EQ(fg().pos(), start);
    EXPECT_EQ(bg().pos(), start);
    EXPECT_TRUE(urls_->opened.empty());  // released outside: no click
    // A caption label (tag 0) neither drags nor does anything else.
    drag(global(fg().totalProgress, QPoint(10, 5)), QPoint(70, 50));
    QTest::qWait(200);
    EXPECT_EQ(fg().pos(), start);
    // A click on the button itself still works.
    xdotool(QStringList{"mousemove"} + at(global(fg().WebsiteBtn, QPoint(50, 13))) +
            QStringList{"click", "1"});
    EXPECT_TRUE(processEventsUntil([&] { return urls_->opened.size() == 1; }));
}

// Without a compositor nothing blends the picture's soft shadow with what lies beneath: the
// window leaves it out, so the desktop shows there instead of a dark band, and the solid picture
// keeps its edge.
TEST_F(X11Launcher, WithoutACompositorTheEdgeIsClean) {
    if (compositorRunning()) {
        GTEST_SKIP() << "a compositor blends the shadow";
    }
    Desktop desktop;
    desktop.setPalette(QPalette(QColor(40, 160, 60)));
    desktop.setAutoFillBackground(true);
    desktop.update();
    bg().raise();
    fg().raise();
    const QImage& picture = bg().layeredPicture();
    const int row = picture.height() / 2;
    int shadow = -1, solid = -1;
    for (int x = 0; x < picture.width() / 2 && solid < 0; ++x) {
        const int alpha = qAlpha(picture.pixel(x, row));
        if (shadow < 0 && alpha > 0 && alpha < 64) {
            shadow = x;
        }
        if (alpha == 255) {
            solid = x + 2;
        }
    }
    ASSERT_GE(shadow, 0) << "the picture has a soft shadow at its left edge";
    ASSERT_GT(solid, shadow);
    const QPoint inShadow = bg().mapToGlobal(QPoint(shadow, row));
    EXPECT_TRUE(settles([&] { return screenPixel(inShadow) == qRgb(40, 160, 60); }))
        << std::hex << screenPixel(inShadow) << ": a dark band where the shadow is";
    const QPoint onPicture(solid, row);
    EXPECT_TRUE(similarColour(screenPixel(bg().mapToGlobal(onPicture)),
                              picture.pixel(onPicture) | 0xff000000u));
}

// Close is a glyph of 13 x 11: a press on the picture just beside it is a press on it, and the
// pointer there is a hand and lights the button up; a press a little further away drags as
// before.
TEST_F(X11Launcher, CloseTakesPressesAroundItsGlyph) {
    TImgBtn& close = *fg().CloseBtn;
    const QRect onScreen(global(&close, QPoint(0, 0)), close.size());
    const auto shows = [&](const QImage& look) {
        return settles([&] { return missedPixels(screenArea(onScreen), look) == 0; });
    };
    const QPoint beside = global(&close, QPoint(-4, -3));
    ASSERT_FALSE(close.geometry().contains(fg().mapFromGlobal(beside)));
    xdotool(QStringList{"mousemove"} + at(beside));
    QTest::qWait(200);  // mutter takes a moment over the pointer's arrival
    EXPECT_TRUE(shows(close.OverPict())) << "the hover look beside the glyph";
    xdotool(QStringList{"mousemove"} + at(global(&close, QPoint(6, 5))));
    xdotool(QStringList{"mousemove"} + at(global(&close, QPoint(15, 12))));
    EXPECT_TRUE(shows(close.OverPict())) << "over the glyph and out to its target again";
    xdotool(QStringList{"mousemove"} + at(global(&close, QPoint(-30, 25))));
    EXPECT_TRUE(shows(close.UpPict())) << "the normal look away from the target";
    xdotool(QStringList{"mousemove"} + at(beside));
    QTest::qWait(200);
    xdotool({"click", "1"});
    EXPECT_TRUE(settles([&] { return launcher_->process.exits == std::vector<int>{0}; }));
    const QPoint start = serverPosition(&bg());
    drag(global(fg().CloseBtn, QPoint(-12, 0)), QPoint(40, 20));
    EXPECT_TRUE(settles([&] { return serverPosition(&bg()) == start + QPoint(40, 20); }));
    EXPECT_EQ(launcher_->process.exits.size(), 1u);
}

// The strip of Panel1 inside the window (16 x 17 at the top right) is part of the foreground's
// region, but neither window shows anything there: a press there is the desktop's.
TEST_F(X11Launcher, APressWhereTheLauncherShowsNothingReachesTheDesktop) {
    if (qEnvironmentVariable("QUARNEL_X11_WM") == QLatin1String("mutter")) {
        GTEST_SKIP() << "mutter keeps an unmanaged window such as the stand-in desktop above the "
                        "windows it manages, so nothing can lie beneath the launcher here";
    }
    Desktop desktop;
    bg().raise();
    fg().raise();
    const QPoint strip(791, 43);
    ASSERT_TRUE(fg().windowRegion().contains(strip));
    ASSERT_FALSE(bg().windowRegion().contains(strip));
    EXPECT_TRUE(settles([&] { return !fg().inputRegion().contains(strip); }));
    const QPoint start = serverPosition(&bg());
    const QPoint pressAt = bg().mapToGlobal(strip);
    drag(pressAt, QPoint(40, 30));
    EXPECT_TRUE(settles([&] { return desktop.presses.size() == 1; }));
    ASSERT_EQ(desktop.presses.size(), 1u);
    EXPECT_EQ(desktop.presses[0], pressAt);
    QTest::qWait(200);
    EXPECT_EQ(serverPosition(&bg()), start);
    EXPECT_EQ(serverPosition(&fg()), start);
    // Where the foreground shows a control, the control gets the press, not the desktop.
    xdotool(QStringList{"mousemove"} + at(global(fg().WebsiteBtn, QPoint(50, 13))) +
            QStringList{"click", "1"});
    EXPECT_TRUE(settles([&] { return urls_->opened.size() == 1; }));
    EXPECT_EQ(desktop.presses.size(), 1u);
}

// A pure white pixel of the controls is keyed out: the picture beneath shows there on the screen,
// with a compositor (which draws it transparent) and without one (the window leaves it out).
TEST_F(X11Launcher, AKeyedWhitePixelShowsThePictureBeneath) {
    QImage picture = fg().WebsiteBtn->Picture().convertToFormat(QImage::Format_ARGB32);
    const QPoint inside(20, 13);
    const QPoint white = fg().WebsiteBtn->geometry().topLeft() + inside;
    const QRgb beneath = bg().layeredPicture().pixel(white);
    ASSERT_EQ(qAlpha(beneath), 255) << "the picture is opaque under the button";
    ASSERT_NE(beneath | 0xff000000u, 0xffffffffu);
    // All the picture's pixels over that point (2 x 2 of a picture drawn at 2x).
    const int ratio = static_cast<int>(picture.devicePixelRatio());
    for (int y = 0; y < ratio; ++y) {
        for (int x = 0; x < ratio; ++x) {
            picture.setPixel(inside * ratio + QPoint(x, y), qRgba(255, 255, 255, 255));
        }
    }
    fg().WebsiteBtn->SetPicture(picture);
    EXPECT_TRUE(settles([&] { return !fg().inputRegion().contains(white); }));
    EXPECT_TRUE(settles([&] {
        return similarColour(screenPixel(fg().mapToGlobal(white)), beneath);
    })) << std::hex
        << screenPixel(fg().mapToGlobal(white)) << " instead of " << beneath;
    // Its neighbour is the button's own.
    const QPoint next = white + QPoint(1, 0);
    const QRgb own = picture.pixel((inside + QPoint(1, 0)) * ratio) | 0xff000000u;
    EXPECT_TRUE(settles([&] { return similarColour(screenPixel(fg().mapToGlobal(next)), own); }))
        << std::hex << screenPixel(fg().mapToGlobal(next)) << " instead of " << own;
}

// Minimised with the button and restored: both come back together, the controls above. Where
// nothing iconifies windows (no window manager, i3) the press leaves both windows as they were.
TEST_F(X11Launcher, MinimiseAndRestoreKeepTheWindowsTogether) {
    const QPoint start = serverPosition(&bg());
    xdotool(QStringList{"mousemove"} + at(global(fg().MinBtn, QPoint(6, 5))) +
            QStringList{"click", "1"});
    if (!X11Desktop::iconifies()) {
        QTest::qWait(300);
        EXPECT_TRUE(settles([&] { return !bg().isMinimized(); }, 5000))
            << "the unanswered request still counts as a minimise";
        EXPECT_TRUE(fg().isVisible());
        EXPECT_EQ(serverPosition(&fg()), start);
        EXPECT_TRUE(controlsOnTheScreen()) << "the controls are still on the screen";
        return;
    }
    // Minimised on the screen too (the window manager has iconified it), not only in Qt's state.
    EXPECT_TRUE(settles([&] { return bg().isMinimized() && iconified(&bg()) && fg().isHidden(); }));
    // As a taskbar does: the main window is restored and activated.
    bg().showNormal();
    bg().activateWindow();
    EXPECT_TRUE(settles([&] { return !bg().isMinimized() && fg().isVisible(); }));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&fg()));
    EXPECT_TRUE(
        settles([&] { return serverPosition(&bg()) == start && serverPosition(&fg()) == start; }));
    EXPECT_TRUE(controlsOnTheScreen()) << "the controls are above the picture";
}

// The launcher is one piece on the desktop: one taskbar entry (the main window's), and its
// controls stay on the screen while another application's window is active (KWin hides the tool
// windows of inactive applications).
TEST_F(X11Launcher, OneTaskbarEntryAndTheControlsStayWhenInactive) {
    EXPECT_TRUE(settles([&] {
        const QStringList states = netWmStates(&fg());
        return states.contains("_NET_WM_STATE_SKIP_TASKBAR") &&
               states.contains("_NET_WM_STATE_SKIP_PAGER");
    })) << netWmStates(&fg()).join(' ').toStdString();
    EXPECT_FALSE(netWmStates(&bg()).contains("_NET_WM_STATE_SKIP_TASKBAR"));
    if (!X11Desktop::hasWindowManager()) {
        return;  // nothing to activate windows
    }
    // Another program's window, beside the launcher, takes the focus.
    QProcess other;
    other.start(QStringLiteral("xmessage"),
                {QStringLiteral("-geometry"), QStringLiteral("+0+0"), QStringLiteral("other")});
    ASSERT_TRUE(other.waitForStarted(10000)) << "xmessage (x11-utils)";
    EXPECT_TRUE(settles([&] { return !fg().isActiveWindow() && !bg().isActiveWindow(); }, 10000));
    QTest::qWait(500);
    EXPECT_TRUE(controlsOnTheScreen())
        << "the controls left the screen while the launcher was inactive";
    EXPECT_TRUE(fg().isVisible());
    other.kill();
    other.waitForFinished(5000);
}

// Not a check: the screen with the launcher after a finished update, one per desktop, for people
// to look at.
// The buttons on the screen at its scale: at 2 the pictures drawn at 2x, pixel for pixel (layout
// pictures and the image pack's); an operator's own 1x pictures spread smoothly instead (the
// shipped 2x pictures, drawn for other 1x bytes, are passed over), and at 1 the 1x pictures as
// they are.
TEST_F(X11Launcher, ButtonsShowPicturesDrawnForTheScreensScale) {
    const qreal scale = deviceScale();
    const auto onScreen = [&](const TImgBtn& button) {
        return screenArea(QRect(global(&button, QPoint(0, 0)), button.size()));
    };
    for (TImgBtn* button :
         {fg().CloseBtn, fg().MinBtn, fg().CancelBtn, fg().WebsiteBtn, fg().StartBtn}) {
        const QImage& picture = button->Picture();
        EXPECT_EQ(picture.devicePixelRatio(), scale == 2.0 ? 2.0 : 1.0)
            << button->objectName().toStdString();
        EXPECT_TRUE(settles([&] { return missedPixels(onScreen(*button), picture) == 0; }))
            << button->objectName().toStdString() << ": "
            << missedPixels(onScreen(*button), picture) << " pixels differ";
    }

    // An operator's Close: two colours meeting at a sharp edge.
    TempDir own("quarnel-own-close");
    QImage mine(13, 11, QImage::Format_ARGB32);
    mine.fill(qRgb(150, 20, 20));
    for (int y = 0; y < mine.height(); ++y) {
        for (int x = 7; x < mine.width(); ++x) {
            mine.setPixel(x, y, qRgb(20, 30, 160));
        }
    }
    const std::string file = (own.path() / "close.png").string();
    ASSERT_TRUE(mine.save(QString::fromStdString(file)));
    // And a damaged 2x pack: the pack's pictures show at 1x, as in a bundle without one.
    const std::string damaged = (own.path() / "pack2x.bin").string();
    {
        QFile out(QString::fromStdString(damaged));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write("not an image pack") > 0);
    }
    launcher_.reset();
    LauncherSettings settings;
    settings.server = game_->url();
    for (const char* property : {"Picture", "UpPict"}) {
        settings.extraSkelder.insert(
            settings.extraSkelder.end(),
            {"--add", file, "--name", "Layout/CloseBtn." + std::string(property)});
    }
    settings.extraSkelder.insert(settings.extraSkelder.end(), {"--add", damaged, "--id", "2"});
    launcher_ = std::make_unique<LauncherFixture>(settings);
    launcher_->createWindows();
    launcher_->waitForJob();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher_->foreground()));
    const auto spread = [scale](const QImage& picture) {
        return scale == 1.0 ? picture
                            : picture.convertToFormat(QImage::Format_ARGB32_Premultiplied)
                                  .scaled((QSizeF(picture.size()) * scale).toSize(),
                                          Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    };
    EXPECT_EQ(fg().CloseBtn->Picture().devicePixelRatio(), 1.0);
    EXPECT_TRUE(settles([&] { return missedPixels(onScreen(*fg().CloseBtn), spread(mine)) == 0; }))
        << missedPixels(onScreen(*fg().CloseBtn), spread(mine)) << " pixels differ";
    const QImage cancel = fg().CancelBtn->Picture();
    EXPECT_EQ(cancel.devicePixelRatio(), 1.0);
    // Cancel's picture has no pure white: spread as it is.
    EXPECT_TRUE(settles([&] {
        return missedPixels(onScreen(*fg().CancelBtn), spread(cancel)) == 0;
    })) << "Cancel: "
        << missedPixels(onScreen(*fg().CancelBtn), spread(cancel)) << " pixels differ";
    // Its hover look is still the shipped one, at the screen's scale.
    EXPECT_EQ(fg().CloseBtn->OverPict().devicePixelRatio(), scale == 2.0 ? 2.0 : 1.0);
}

// The window picture on the screen at its scale: at 2 the picture drawn at 2x that the bundle
// carries, pixel for pixel, around the title (fine gold lettering, no control over it); at 1 the
// 1x picture as it is.
TEST_F(X11Launcher, WindowPictureShowsDrawnForTheScreensScale) {
    const qreal scale = deviceScale();
    const QImage picture(
        QStringLiteral(QUARNEL_ASSETS_DIR) +
        (scale == 2.0 ? QStringLiteral("/background@2x.png") : QStringLiteral("/background.png")));
    ASSERT_FALSE(picture.isNull());
    if (scale != 1.0 && scale != 2.0) {
        GTEST_SKIP() << "no picture drawn for a scale of " << scale;
    }
    const QRect title(300, 140, 200, 80);
    const QImage expected = picture.copy(QRect(title.topLeft() * scale, title.size() * scale));
    const auto shown = [&] {
        return screenArea(QRect(global(fg().background, title.topLeft()), title.size()));
    };
    EXPECT_TRUE(settles([&] { return missedPixels(shown(), expected) == 0; }))
        << missedPixels(shown(), expected) << " pixels differ";
}

// A picture of the skin as the generator wrote it: NAME.png at scale 1, NAME@2x.png at 2, in its
// own pixels (Qt's reader gives a file named @2x a device pixel ratio of 2).
QImage asset(const char* name, qreal scale) {
    QImage picture(QStringLiteral(QUARNEL_ASSETS_DIR "/") + QLatin1String(name) +
                   (scale == 2.0 ? QStringLiteral("@2x.png") : QStringLiteral(".png")));
    picture.setDevicePixelRatio(1);
    return picture;
}

// What a left-to-right bar of the skin shows, composed from the generator's layer files at
// `scale` (device pixels): the background, the bar up to the fill, the peak centred on the fill's
// edge and the decoration, at the control's offsets times the scale.
QImage composedBar(const TALProgressBar& control, const std::string& stem, qreal scale,
                   std::int64_t position, std::int64_t max) {
    const auto layer = [&](const char* part) { return asset((stem + part).c_str(), scale); };
    QImage shown = layer("_background").convertToFormat(QImage::Format_RGB32);
    const QImage bar = layer("_bar").convertToFormat(QImage::Format_RGB32);
    const QImage peak = layer("_peak").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const QImage decoration =
        layer("_decoration").convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const int s = static_cast<int>(scale);
    const int fill = static_cast<int>(position * shown.width() / max);
    QPainter painter(&shown);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    if (fill > 0) {  // an empty source would draw the whole picture
        painter.drawImage(QPoint(0, 0), bar, QRect(0, 0, fill, bar.height()));
    }
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (position < max) {
        painter.drawImage(QPoint(fill - peak.width() / 2 + control.PeakOffsetX() * s,
                                 (shown.height() - peak.height()) / 2 + control.PeakOffsetY() * s),
                          peak);
    }
    painter.drawImage(QPoint(control.DecorationOffsetX() * s, control.DecorationOffsetY() * s),
                      decoration);
    return shown;
}

// The bars on the screen at its scale: at 2 composed from their layers drawn at 2x, pixel for
// pixel, the fill on whole device pixels (also where it ends half-way through a window pixel); at 1
// from the 1x layers.
TEST_F(X11Launcher, BarsShowLayersDrawnForTheScreensScale) {
    const qreal scale = deviceScale();
    if (scale != 1.0 && scale != 2.0) {
        GTEST_SKIP() << "no layers drawn for a scale of " << scale;
    }
    for (TALProgressBar* bar : {fg().file_progress, fg().total_progress}) {
        const std::string stem = bar->objectName().toStdString();
        EXPECT_EQ(bar->buffer().devicePixelRatio(), scale) << stem;
        EXPECT_EQ(bar->Peak().devicePixelRatio(), scale) << stem;

        const QRect onScreen(global(bar, QPoint(0, 0)), bar->size());
        // Fills of 1, 279.558 (half-way), 185.8 and all 558 device pixels of 558 at scale 2.
        for (const auto& [position, max] : {std::pair<std::int64_t, std::int64_t>{1, 558},
                                            {501, 1000},
                                            {333, 1000},
                                            {1000, 1000}}) {
            bar->SetMax(max);
            bar->SetPosition(position);
            const QImage expected = composedBar(*bar, stem, scale, position, max);
            ASSERT_EQ(expected.size(), bar->size() * scale);
            EXPECT_TRUE(settles([&] { return missedPixels(screenArea(onScreen), expected) == 0; }))
                << stem << " at " << position << " of " << max << ": "
                << missedPixels(screenArea(onScreen), expected) << " pixels differ";
        }
    }
}

// The XOR strip `strip` (the generator's strip format) cut into its frame `index`: each band's
// colour bytes XORed onto the frame before, every frame with the alpha of the first.
QImage stripFrame(const QImage& strip, int frames, int index) {
    const QImage bands = strip.convertToFormat(QImage::Format_ARGB32);
    const int h = bands.height() / frames;
    QImage frame = bands.copy(0, 0, bands.width(), h);
    for (int i = 1; i <= index; ++i) {
        for (int y = 0; y < h; ++y) {
            for (int x = 0; x < frame.width(); ++x) {
                frame.setPixel(x, y, frame.pixel(x, y) ^ (bands.pixel(x, i * h + y) & 0x00ffffffu));
            }
        }
    }
    return frame;
}

// Play under the pointer at the screen's scale: its hover picture drawn at 2x, pixel for pixel, at
// scale 2; and with the hover strip put in place of that picture (FramesCount 8), each frame of
// the strip drawn at 2x.
TEST_F(X11Launcher, PlayHoveredShowsItsPicturesDrawnForTheScreensScale) {
    const qreal scale = deviceScale();
    if (scale != 1.0 && scale != 2.0) {
        GTEST_SKIP() << "no pictures drawn for a scale of " << scale;
    }
    TImgBtn& play = *fg().StartBtn;
    ASSERT_TRUE(play.Enabled()) << "the update has finished";
    const QRect onScreen(global(&play, QPoint(0, 0)), play.size());
    xdotool(QStringList{"mousemove"} + at(global(&play, QPoint(70, 50))));
    ASSERT_TRUE(settles([&] { return play.State() == TImgBtn::Over; }));
    const QImage hover = asset("start_hover_en", scale);
    EXPECT_TRUE(settles([&] { return missedPixels(screenArea(onScreen), hover) == 0; }))
        << missedPixels(screenArea(onScreen), hover) << " pixels differ";

    // The strip, chosen as the window chooses a pack's picture: the 2x strip for its 1x bytes.
    const auto bytes = [](const QString& file) {
        QFile in(file);
        return in.open(QIODevice::ReadOnly) ? in.readAll() : QByteArray();
    };
    const QString strip1x = QStringLiteral(QUARNEL_ASSETS_DIR "/start_hover_strip_en.png");
    const QString strip2x = QStringLiteral(QUARNEL_ASSETS_DIR "/start_hover_strip_en@2x.png");
    const QImage picked =
        scale == 2.0 ? pictureForScaledScreen(bytes(strip1x), QImage(strip1x), bytes(strip2x))
                     : QImage(strip1x);
    ASSERT_EQ(picked.devicePixelRatio(), scale);
    play.SetInterval(0);  // frames advance only when the test ticks
    play.SetFramesCount(8);
    play.SetOverPict(picked);
    const QImage strip = asset("start_hover_strip_en", scale);
    for (int frame = 0; frame < 3; ++frame) {
        play.OnTimer();  // cuts the strip at the first tick, then shows frame `frame`
        const QImage expected = stripFrame(strip, 8, frame);
        EXPECT_TRUE(settles([&] { return missedPixels(screenArea(onScreen), expected) == 0; }))
            << "frame " << frame << ": " << missedPixels(screenArea(onScreen), expected)
            << " pixels differ";
    }
}

// The windows' shapes on the X server follow the pictures at the screen's scale, one device pixel
// to one of the picture's: the background's outline the window picture's alpha (drawn at 2x at
// scale 2; its solid part where no compositor blends), and the part of the foreground that takes
// presses over Close the alpha of Close's picture, while a press beside the glyph still closes
// the launcher (its larger target; CloseTakesPressesAroundItsGlyph).
TEST_F(X11Launcher, ShapesFollowThePicturesAtTheScreensScale) {
    const qreal scale = deviceScale();
    if (scale != 1.0 && scale != 2.0) {
        GTEST_SKIP() << "no pictures drawn for a scale of " << scale;
    }
    const auto pixelsWhere = [](const QImage& picture, int least) {
        const QImage argb = picture.convertToFormat(QImage::Format_ARGB32);
        QImage mask(argb.size(), QImage::Format_Grayscale8);
        for (int y = 0; y < argb.height(); ++y) {
            for (int x = 0; x < argb.width(); ++x) {
                mask.scanLine(y)[x] = qAlpha(argb.pixel(x, y)) >= least ? 255 : 0;
            }
        }
        return regionFromMask(mask);
    };
    const QRegion edge = pixelsWhere(asset("background", scale), compositorRunning() ? 1 : 128);
    EXPECT_TRUE(settles([&] { return windowShape(&bg(), false) == edge; }))
        << (windowShape(&bg(), false) ^ edge).boundingRect().width() << " x "
        << (windowShape(&bg(), false) ^ edge).boundingRect().height() << " device pixels differ";

    const TImgBtn& close = *fg().CloseBtn;
    const QRect device(close.geometry().topLeft() * scale, close.size() * scale);
    const QRegion glyph = pixelsWhere(asset("close", scale), 1).translated(device.topLeft());
    ASSERT_FALSE(glyph.isEmpty());
    ASSERT_NE(glyph, QRegion(device)) << "the glyph's picture has transparent corners";
    EXPECT_TRUE(settles([&] { return (windowShape(&fg(), true) & device) == glyph; }));
}

TEST_F(X11Launcher, SavesAScreenshot) {
    QTest::qWait(300);
    const QRect around = QRect(bg().pos(), bg().size()).adjusted(-40, -40, 40, 40);
    const QImage screen =
        QGuiApplication::primaryScreen()
            ->grabWindow(0, around.x(), around.y(), around.width(), around.height())
            .toImage();
    const QString file = QStringLiteral(QUARNEL_BUILD_DIR "/launcher-x11-") + X11Desktop::name() +
                         QStringLiteral(".png");
    EXPECT_TRUE(screen.save(file)) << file.toStdString();
}

}  // namespace
}  // namespace quarnel::test
