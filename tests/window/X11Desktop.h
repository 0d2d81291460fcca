#pragma once

#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QRegion>
#include <QRgb>
#include <QSize>
#include <QString>
#include <QStringList>
#include <memory>
#include <string>

#include "support/TempDir.h"

class QWidget;

namespace quarnel::test {

// The desktop an X11 window test runs on: the X server of $DISPLAY (xvfb-run's), with the window
// manager named by QUARNEL_X11_WM ("openbox") and the compositor named by QUARNEL_X11_COMPOSITOR
// ("xcompmgr"), each started here before the first test and ended after the last. Register one
// with ::testing::AddGlobalTestEnvironment.
class X11Desktop : public ::testing::Environment {
  public:
    X11Desktop();
    ~X11Desktop() override;
    void SetUp() override;
    void TearDown() override;

    // Why the asked-for desktop is not there (not on X11, a program missing or not starting);
    // empty when it is. Tests skip with it.
    static const std::string& unavailable();
    // "bare", "openbox", "openbox-xcompmgr": names the run in saved screenshots.
    static QString name();
    static bool hasWindowManager();
    // Whether the window manager iconifies windows (i3, a tiling manager, does not).
    static bool iconifies();

  private:
    TempDir scratch_{"quarnel-x11-desktop"};
    bool start(std::unique_ptr<QProcess>& process, const QString& program,
               const QStringList& arguments, const char* what, bool (*ready)());

    std::unique_ptr<QProcess> windowManager_;
    std::unique_ptr<QProcess> compositor_;
};

// The screen's device pixel ratio (QT_SCALE_FACTOR, Xft.dpi): 2 at 200%.
qreal deviceScale();
// A point in Qt's screen coordinates as the X server (and xdotool) counts it: in device pixels.
QPoint toDevice(QPoint global);

// Where the X server has the top-left corner of a top-level window now, asked of the server
// itself, not of Qt: in device pixels, and converted to Qt's screen coordinates.
QPoint serverDevicePosition(const QWidget* window);
QPoint serverPosition(const QWidget* window);

// The colour of one screen pixel as the X server has it, opaque; at a point in Qt's coordinates.
QRgb screenPixel(QPoint global);
// Whether a pixel on the screen shows the expected colour: exactly at scale 1, within the blur of
// smooth scaling at other scales.
bool similarColour(QRgb shown, QRgb expected);

// The names of the states in a window's _NET_WM_STATE ("_NET_WM_STATE_SKIP_TASKBAR", ...).
QStringList netWmStates(const QWidget* window);

// A window's outline (the Shape extension's bounding region) or, with `input`, the part that takes
// the pointer, as the X server has it: in the window's device pixels.
QRegion windowShape(const QWidget* window, bool input);

// The first two values of a window's _NET_WM_ICON: the width and height of its first icon; (0, 0)
// without one.
QSize windowIconSize(const QWidget* window);

}  // namespace quarnel::test
