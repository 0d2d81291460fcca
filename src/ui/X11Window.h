#pragma once

#include <QPoint>
#include <QRegion>

class QWidget;

namespace quarnel {

// The few X11 requests the launcher window makes itself, where Qt offers no call that goes
// straight to the server. Every function does nothing useful off X11 (another Qt platform), as
// said for each.

// True when the application runs on the xcb platform.
bool onX11();

// The device pixel ratio of the top-level `window`'s screen (2 at 200%), 1 before it has one.
qreal windowScale(const QWidget* window);

// A position in Qt's screen coordinates (device-independent pixels) as the X server counts it
// (device pixels), and back, for the screen `window` is on: Qt scales about each screen's
// top-left corner.
QPoint toDevicePosition(const QWidget* window, QPoint position);
QPoint fromDevicePosition(const QWidget* window, QPoint position);

// `region` in device-independent pixels as the device pixels it covers at `scale`: every rectangle
// grows outward to whole device pixels.
QRegion toDeviceRegion(const QRegion& region, qreal scale);

// Puts the top-left corner of the top-level `window` at `position` (Qt's screen coordinates). On
// X11 a configure request for the same place in device pixels goes out at once and the connection
// is flushed, whatever Qt believes the position to be (its view lags behind the server's while
// moves are on their way); elsewhere QWidget::move.
void placeWindow(QWidget* window, QPoint position);

// Whether a compositing manager runs on the display (it owns the selection _NET_WM_CM_Sn of the
// display's screen); false off X11.
bool compositorRunning();

// The part of the top-level `window` that takes pointer input (the Shape extension's input
// region, in the window's device pixels): a press outside it goes to whatever lies beneath.
void setInputShape(QWidget* window, const QRegion& deviceRegion);

// The outline of the top-level `window` (the Shape extension's bounding region, in the window's
// device pixels): nothing of the window is drawn outside it. Qt's setMask sets the same region;
// this one changes it behind Qt's back, so Qt keeps painting everything inside its own mask.
void setBoundingShape(QWidget* window, const QRegion& deviceRegion);

// Asks the window manager to leave the top-level `window` out of taskbars and pagers
// (_NET_WM_STATE_SKIP_TASKBAR and _SKIP_PAGER). Call it before the window is first shown; the
// state then goes out with the map. Nothing off X11.
void skipTaskbarAndPager(QWidget* window);

// Whether a window manager has iconified the top-level `window` (its WM_STATE is IconicState).
// False without a window manager, whose absence leaves a minimise request unanswered, and off X11.
bool iconified(const QWidget* window);

}  // namespace quarnel
