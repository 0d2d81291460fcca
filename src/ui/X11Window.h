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

// Puts the top-left corner of the top-level `window` at `position` (screen coordinates). On X11 a
// configure request goes out at once and the connection is flushed, whatever Qt believes the
// position to be (its view lags behind the server's while moves are on their way); elsewhere
// QWidget::move.
void placeWindow(QWidget* window, QPoint position);

// Whether a compositing manager runs on the display (it owns the selection _NET_WM_CM_Sn of the
// display's screen); false off X11.
bool compositorRunning();

// The part of the top-level `window` that takes pointer input (the Shape extension's input
// region, in window coordinates): a press outside it goes to whatever lies beneath.
void setInputShape(QWidget* window, const QRegion& region);

// The outline of the top-level `window` (the Shape extension's bounding region): nothing of the
// window is drawn outside it. Qt's setMask sets the same region; this one changes it behind Qt's
// back, so Qt keeps painting everything inside its own mask.
void setBoundingShape(QWidget* window, const QRegion& region);

}  // namespace quarnel
