// The two launcher windows on a real X server (Xvfb, no window manager), driven with xdotool:
// stacking, dragging by the drag areas, and presses on buttons that do not drag.
#include <gtest/gtest.h>

#include <QDesktopServices>
#include <QGuiApplication>
#include <QLabel>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTest>
#include <QWindow>
#include <memory>

#include "window/LauncherFixture.h"
#include "ui/TALProgressBar.h"
#include "ui/TImgBtn.h"

namespace quarnel::test {
namespace {

// Runs xdotool with the arguments and waits for it.
void xdotool(const QStringList& arguments) {
    QProcess process;
    process.start(QStringLiteral("xdotool"), arguments);
    ASSERT_TRUE(process.waitForFinished(20000)) << arguments.join(' ').toStdString();
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
}

QStringList at(QPoint global) {
    return {QString::number(global.x()), QString::number(global.y())};
}

QRgb screenPixel(QPoint global) {
    const QImage grabbed =
        QGuiApplication::primaryScreen()->grabWindow(0, global.x(), global.y(), 1, 1).toImage();
    return grabbed.pixel(0, 0) | 0xff000000u;
}

class X11Launcher : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        if (QGuiApplication::platformName() != QLatin1String("xcb") ||
            QStandardPaths::findExecutable("xdotool").isEmpty()) {
            return;
        }
        game_ = std::make_unique<PublishedGame>();
    }
    static void TearDownTestSuite() { game_.reset(); }

    void SetUp() override {
        if (!game_) {
            GTEST_SKIP() << "needs an X server (xvfb-run) and xdotool";
        }
        LauncherSettings settings;
        settings.server = game_->url();
        launcher_ = std::make_unique<LauncherFixture>(settings);
        launcher_->createWindows();
        ASSERT_NE(launcher_->foreground(), nullptr);
        launcher_->waitForJob();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher_->background()));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(launcher_->foreground()));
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

    static std::unique_ptr<PublishedGame> game_;
    std::unique_ptr<LauncherFixture> launcher_;
    std::unique_ptr<UrlRecorder> urls_;
};

std::unique_ptr<PublishedGame> X11Launcher::game_;

TEST_F(X11Launcher, BothWindowsAreStackedTheForegroundAbove) {
    EXPECT_EQ(fg().pos(), bg().pos());
    EXPECT_EQ(fg().windowHandle()->transientParent(), bg().windowHandle());
    // The foreground's controls are on the screen, over the background picture ...
    const QImage shown = launcher_->renderForeground();
    for (QWidget* control :
         {static_cast<QWidget*>(fg().StartBtn), static_cast<QWidget*>(fg().CancelBtn),
          static_cast<QWidget*>(fg().total_progress)}) {
        const QPoint inside(control->width() / 2, control->height() / 2);
        EXPECT_EQ(screenPixel(global(control, inside)),
                  shown.pixel(control->geometry().topLeft() + inside) | 0xff000000u)
            << control->objectName().toStdString();
    }
    // ... and outside its region the background window shows through, pixel for pixel.
    const QPoint title(400, 250);
    ASSERT_FALSE(fg().windowRegion().contains(title));
    const QRgb layered = bg().layeredPicture().pixel(title);
    EXPECT_EQ(screenPixel(bg().mapToGlobal(title)), layered | 0xff000000u);
}

TEST_F(X11Launcher, DraggingAForegroundDragAreaMovesBothWindows) {
    const QPoint start = fg().pos();
    drag(global(fg().lblStatus, QPoint(40, 7)), QPoint(-80, -60));
    EXPECT_TRUE(processEventsUntil([&] { return fg().pos() == start + QPoint(-80, -60); }))
        << fg().pos().x() << "," << fg().pos().y();
    EXPECT_TRUE(processEventsUntil([&] { return bg().pos() == fg().pos(); }))
        << bg().pos().x() << "," << bg().pos().y();
    // A progress bar drags too.
    drag(global(fg().total_progress, QPoint(100, 15)), QPoint(30, 20));
    EXPECT_TRUE(processEventsUntil([&] { return fg().pos() == start + QPoint(-50, -40); }));
    EXPECT_TRUE(processEventsUntil([&] { return bg().pos() == fg().pos(); }));
    // The X server has the background there too: its picture is on the screen at the new place.
    QTest::qWait(100);
    const QPoint title(400, 250);
    EXPECT_EQ(screenPixel(bg().mapToGlobal(title)),
              bg().layeredPicture().pixel(title) | 0xff000000u);
}

TEST_F(X11Launcher, DraggingTheBackgroundPictureMovesBothWindows) {
    const QPoint start = bg().pos();
    drag(bg().mapToGlobal(QPoint(400, 250)), QPoint(50, 35));
    EXPECT_TRUE(processEventsUntil([&] { return bg().pos() == start + QPoint(50, 35); }));
    EXPECT_TRUE(processEventsUntil([&] { return fg().pos() == bg().pos(); }));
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

}  // namespace
}  // namespace quarnel::test
