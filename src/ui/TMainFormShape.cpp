// What the foreground window shows, kept as the part of it that takes presses and, on X11, as its
// input shape and (without a compositor to draw transparency) its outline.
#include <QWindow>
#include <cstdint>

#include "ui/ColourKeyOverlay.h"
#include "ui/TMainForm.h"
#include "ui/WindowRegion.h"
#include "ui/X11Window.h"

namespace quarnel {

namespace {

// Where no compositor blends, a pixel of the window shows its premultiplied colour as it is: a
// soft shadow or a faded edge turns into a dark band. Such a screen gets the picture's solid part
// alone (alpha of at least one half), at full strength.
QImage solidPart(const QImage& premultiplied) {
    QImage solid = premultiplied.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < solid.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(solid.scanLine(y));
        for (int x = 0; x < solid.width(); ++x) {
            row[x] = qAlpha(row[x]) >= 128 ? (row[x] | 0xff000000u) : 0u;
        }
    }
    return solid.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

void TMainForm::updateOutline() {
    if (role_ != WindowRole::Background || layered_.isNull()) {
        return;
    }
    const qreal scale = windowScale(this);
    const bool composited = !onX11() || compositorRunning();
    if (!drawn_.isNull() && drawnScale_ == scale && drawnComposited_ == composited) {
        return;
    }
    drawnScale_ = scale;
    drawnComposited_ = composited;
    if (!layered2x_.isNull() && scale == layered2x_.devicePixelRatio()) {
        // The picture drawn at 2x, one of its pixels to one of the screen's.
        drawn_ = composited ? layered2x_ : solidPart(layered2x_);
    } else {
        const QImage source = composited ? layered_ : solidPart(layered_);
        // A picture of one pixel per point, scaled smoothly to the screen's pixels.
        drawn_ = scale == 1.0 ? source
                              : source.scaled((QSizeF(source.size()) * scale).toSize(),
                                              Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    drawn_.setDevicePixelRatio(scale);
    if (onX11() && windowHandle() != nullptr && windowHandle()->handle() != nullptr) {
        setBoundingShape(this,
                         composited ? deviceRegion(scale) : regionFromMask(opaquePixels(drawn_)));
    }
    update();
}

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
    // The mask is in device pixels; shown_ and the region are in the window's own coordinates.
    const QImage& shownMask = colourKey_->shownMask();
    const qreal scale = windowScale(this);
    const QRegion deviceRegion = this->deviceRegion(scale);
    QRegion deviceShown = deviceRegion;
    shown_ = region_;
    if (!shownMask.isNull()) {
        const QRegion shownPixels = regionFromMask(shownMask);
        deviceShown = deviceRegion & shownPixels;
        shown_ = shownMask.size() == size()
                     ? deviceShown
                     : region_ & regionFromMask(shownMask.scaled(size(), Qt::IgnoreAspectRatio,
                                                                 Qt::FastTransformation));
    }
    QWindow* window = windowHandle();
    if (!onX11() || window == nullptr || window->handle() == nullptr) {
        return;
    }
    if (winId() != shapedWindow_) {
        shapedWindow_ = winId();
        inputShape_ = boundingShape_ = QRegion();
    }
    if (deviceShown != inputShape_) {
        setInputShape(this, deviceShown);
        inputShape_ = deviceShown;
    }
    // A compositor draws the keyed and transparent pixels as the see-through pixels they are;
    // without one the window's outline must leave them out, or they show black.
    const QRegion outline = compositorRunning() ? deviceRegion : deviceShown;
    if (outline != boundingShape_) {
        setBoundingShape(this, outline);
        boundingShape_ = outline;
    }
    if (MainForm != nullptr && MainForm != this) {
        MainForm->updateOutline();
    }
}

}  // namespace quarnel
