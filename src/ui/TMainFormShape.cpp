// What the foreground window shows, kept as the part of it that takes presses and, on X11, as its
// input shape and (without a compositor to draw transparency) its outline.
#include <QWindow>

#include "ui/ColourKeyOverlay.h"
#include "ui/TMainForm.h"
#include "ui/WindowRegion.h"
#include "ui/X11Window.h"

namespace quarnel {

void TMainForm::scheduleShapes() {
    // Many paints may come in one pass of the event loop: the shapes follow once after them.
    if (shapesScheduled_) {
        return;
    }
    shapesScheduled_ = true;
    QTimer::singleShot(0, this, [this] {
        shapesScheduled_ = false;
        updateShapes();
    });
}

void TMainForm::updateShapes() {
    if (colourKey_ == nullptr) {
        return;
    }
    const QImage& shownMask = colourKey_->shownMask();
    // Until the first paint into the window nothing is known: the whole region.
    shown_ = shownMask.isNull() ? region_ : region_ & regionFromMask(shownMask);
    QWindow* window = windowHandle();
    if (!onX11() || window == nullptr || window->handle() == nullptr) {
        return;
    }
    if (winId() != shapedWindow_) {
        shapedWindow_ = winId();
        inputShape_ = boundingShape_ = QRegion();
    }
    if (shown_ != inputShape_) {
        setInputShape(this, shown_);
        inputShape_ = shown_;
    }
    // A compositor draws the keyed and transparent pixels as the see-through pixels they are;
    // without one the window's outline must leave them out, or they show black.
    const QRegion outline = compositorRunning() ? region_ : shown_;
    if (outline != boundingShape_) {
        setBoundingShape(this, outline);
        boundingShape_ = outline;
    }
}

}  // namespace quarnel
