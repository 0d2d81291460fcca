#include "ui/TALProgressBar.h"

#include <QPaintEvent>
#include <QPainter>
#include <QRect>
#include <algorithm>
#include <cmath>

#include "ui/SkinAccessibility.h"

namespace quarnel {

namespace {

// Exact products of a 64-bit difference and a pixel extent.
__extension__ typedef unsigned __int128 UInt128;

// The picture with its alpha channel dropped: colour values as stored, every pixel opaque.
QImage opaqueCopy(const QImage& picture) {
    if (picture.isNull()) {
        return QImage();
    }
    QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            // RGB32 expects the top byte to be 0xff, so it is filled in before the format changes
            // below.
            line[x] |= 0xff000000u;
        }
    }
    // Both formats use 32 bits per pixel, so only the label changes and the stored colours stay as
    // they are, with no blending against the old alpha.
    image.reinterpretAsFormat(QImage::Format_RGB32);
    return image;
}

// `picture` on a grid of `ratio` pixels a control pixel, with no ratio of its own (for painting
// in the buffer's pixels): as it is where it was drawn at that ratio, else spread smoothly.
QImage atRatio(const QImage& picture, qreal ratio) {
    if (picture.isNull()) {
        return picture;
    }
    QImage image = picture;
    if (picture.devicePixelRatio() != ratio) {
        const QSize size = (picture.deviceIndependentSize() * ratio).toSize();
        image = picture.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    image.setDevicePixelRatio(1);
    return image;
}

// True when a rectangle given by its edges overlaps a W x H area.
bool overlaps(std::int64_t left, std::int64_t top, std::int64_t right, std::int64_t bottom, int w,
              int h) {
    // Right and bottom edges are exclusive: a rectangle that ends at 0 or starts at w does not
    // overlap. The first two tests turn away empty rectangles.
    return left < right && top < bottom && right > 0 && bottom > 0 && left < w && top < h;
}

}  // namespace

TALProgressBar::TALProgressBar(QWidget* parent) : QWidget(parent) {
    // Every paint covers the whole control with the opaque buffer.
    setAttribute(Qt::WA_OpaquePaintEvent);
    resize(200, 20);
    installSkinAccessibility();
}

TALProgressBar::~TALProgressBar() = default;

void TALProgressBar::SetProgressDirection(TProgressDirection value) {
    Direction_ = value;
    Paint();
}

void TALProgressBar::SetBackground(const QImage& value) {
    Background_ = opaqueCopy(value);
    Background_.setDevicePixelRatio(value.devicePixelRatio());
    layersChanged();
    resize(Background_.deviceIndependentSize().toSize());
    Paint();
}

void TALProgressBar::SetBar(const QImage& value) {
    Bar_ = opaqueCopy(value);
    Bar_.setDevicePixelRatio(value.devicePixelRatio());
    layersChanged();
    Paint();
}

void TALProgressBar::SetDecoration(const QImage& value) {
    Decoration_ = value;
    layersChanged();
    Paint();
}

void TALProgressBar::SetPeak(const QImage& value) {
    Peak_ = value;
    layersChanged();
    Paint();
}

void TALProgressBar::layersChanged() {
    ratio_ = 1.0;
    for (const QImage* layer : {&Background_, &Bar_, &Decoration_, &Peak_}) {
        if (!layer->isNull()) {
            ratio_ = std::max(ratio_, layer->devicePixelRatio());
        }
    }
    backgroundDraw_ = atRatio(Background_, ratio_);
    barDraw_ = atRatio(Bar_, ratio_);
    decorationDraw_ = atRatio(
        Decoration_.isNull() ? QImage()
                             : Decoration_.convertToFormat(QImage::Format_ARGB32_Premultiplied),
        ratio_);
    peakScaled_ = QImage();
}

void TALProgressBar::SetDecorX(int value) {
    DecorationOffsetX_ = value;
    Paint();
}

void TALProgressBar::SetDecorY(int value) {
    DecorationOffsetY_ = value;
    Paint();
}

void TALProgressBar::SetPeakX(int value) {
    PeakOffsetX_ = value;
    Paint();
}

void TALProgressBar::SetPeakY(int value) {
    PeakOffsetY_ = value;
    Paint();
}

void TALProgressBar::SetMin(std::int64_t value) {
    Min_ = value;
    Paint();
    notifyValueChanged(this);
}

void TALProgressBar::SetMax(std::int64_t value) {
    Max_ = value;
    Paint();
    notifyValueChanged(this);
}

void TALProgressBar::SetPosition(std::int64_t value) {
    Position_ = value;
    Paint();
    notifyValueChanged(this);
}

std::int64_t TALProgressBar::fillLength() const {
    const bool horizontal = Direction_ == pdLeftToRight || Direction_ == pdRightToLeft;
    return fillAlong(horizontal ? width() : height());
}

std::int64_t TALProgressBar::fillAlong(std::int64_t extent) const {
    if (!(Position_ > Min_ && Max_ > Min_)) {
        return 0;
    }
    // Both differences are positive here and fit an unsigned 64-bit value even where the signed
    // subtraction would overflow; the product needs at most 96 bits.
    const std::uint64_t done =
        static_cast<std::uint64_t>(Position_) - static_cast<std::uint64_t>(Min_);
    const std::uint64_t range = static_cast<std::uint64_t>(Max_) - static_cast<std::uint64_t>(Min_);
    const UInt128 fill = UInt128(done) * UInt128(static_cast<std::uint64_t>(extent)) / range;
    return fill > UInt128(static_cast<std::uint64_t>(extent)) ? extent
                                                              : static_cast<std::int64_t>(fill);
}

void TALProgressBar::compose() {
    // Composed in the buffer's own pixels: `ratio_` of them to a control pixel.
    const int w = static_cast<int>(std::ceil(width() * ratio_));
    const int h = static_cast<int>(std::ceil(height() * ratio_));
    if (w <= 0 || h <= 0) {
        buffer_ = QImage();
        return;
    }
    if (buffer_.size() != QSize(w, h)) {
        buffer_ = QImage(w, h, QImage::Format_RGB32);
    }
    buffer_.setDevicePixelRatio(1);
    QPainter painter(&buffer_);
    painter.setCompositionMode(QPainter::CompositionMode_Source);

    // Background; whatever it leaves uncovered is black.
    if (backgroundDraw_.width() < w || backgroundDraw_.height() < h) {
        painter.fillRect(buffer_.rect(), Qt::black);
    }
    if (!backgroundDraw_.isNull()) {
        painter.drawImage(QPoint(0, 0), backgroundDraw_);
    }

    if (Position_ > Min_ && Max_ > Min_) {
        const bool horizontal = Direction_ == pdLeftToRight || Direction_ == pdRightToLeft;
        const std::int64_t fill = fillAlong(horizontal ? w : h);
        const int f = static_cast<int>(fill);  // 0 <= fill <= extent
        QRect fillRect;
        switch (Direction_) {
            case pdLeftToRight:
                fillRect = QRect(QPoint(0, 0), QPoint(f - 1, h - 1));
                break;
            case pdRightToLeft:
                fillRect = QRect(QPoint(w - f, 0), QPoint(w - 1, h - 1));
                break;
            case pdTopToBottom:
                fillRect = QRect(QPoint(0, 0), QPoint(w - 1, f - 1));
                break;
            case pdBottomToTop:
                fillRect = QRect(QPoint(0, h - f), QPoint(w - 1, h - 1));
                break;
        }
        // Copied unchanged; where the bar picture is smaller than the fill, only its own pixels.
        const QRect copied = fillRect.intersected(barDraw_.rect());
        if (!copied.isEmpty()) {
            painter.drawImage(copied.topLeft(), barDraw_, copied);
        }

        if (!Peak_.isNull() && Position_ < Max_) {
            // The peak's size and offsets in the buffer's pixels.
            const QSize peakSize = (Peak_.deviceIndependentSize() * ratio_).toSize();
            const std::int64_t pw = peakSize.width();
            const std::int64_t ph = peakSize.height();
            const auto scaled = [this](int offset) {
                return static_cast<std::int64_t>(std::llround(offset * ratio_));
            };
            const std::int64_t ox = scaled(PeakOffsetX_);
            const std::int64_t oy = scaled(PeakOffsetY_);
            std::int64_t left = 0, top = 0, right = 0, bottom = 0;
            switch (Direction_) {
                case pdLeftToRight:
                case pdRightToLeft: {
                    const std::int64_t edge = Direction_ == pdLeftToRight ? fill : w - fill;
                    left = edge - pw / 2 + ox;
                    right = edge + pw / 2 + ox;
                    top = (h - ph) / 2 + oy;
                    bottom = (h + ph) / 2 + oy;
                    break;
                }
                case pdTopToBottom:
                case pdBottomToTop: {
                    const std::int64_t edge = Direction_ == pdTopToBottom ? fill : h - fill;
                    left = (w - pw) / 2 + ox;
                    right = (w + pw) / 2 + ox;
                    top = edge - ph / 2 + oy;
                    bottom = edge + ph / 2 + oy;
                    break;
                }
            }
            // A rectangle that overlaps the control lies within one peak size of it, so its
            // edges fit an int from here on.
            if (overlaps(left, top, right, bottom, w, h)) {
                const QSize size(static_cast<int>(right - left), static_cast<int>(bottom - top));
                if (peakScaled_.size() != size) {
                    QImage premultiplied =
                        Peak_.convertToFormat(QImage::Format_ARGB32_Premultiplied);
                    premultiplied.setDevicePixelRatio(1);
                    peakScaled_ = premultiplied.size() == size
                                      ? premultiplied
                                      : premultiplied.scaled(size, Qt::IgnoreAspectRatio,
                                                             Qt::SmoothTransformation);
                }
                painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
                painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top)),
                                  peakScaled_);
            }
        }
    }

    if (!decorationDraw_.isNull()) {
        const std::int64_t left = std::llround(DecorationOffsetX_ * ratio_);
        const std::int64_t top = std::llround(DecorationOffsetY_ * ratio_);
        if (overlaps(left, top, left + decorationDraw_.width(), top + decorationDraw_.height(), w,
                     h)) {
            painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter.drawImage(QPoint(static_cast<int>(left), static_cast<int>(top)),
                              decorationDraw_);
        }
    }
    painter.end();
    buffer_.setDevicePixelRatio(ratio_);
}

void TALProgressBar::Paint() {
    compose();
    // Must be set before repaint, which can call paintEvent directly; otherwise that call would
    // compose the same frame again.
    bufferCurrent_ = true;
    // Puts the buffer on the screen now; a hidden control has nothing to show.
    repaint();
}

void TALProgressBar::paintEvent(QPaintEvent* /*event*/) {
    if (!bufferCurrent_) {
        compose();
    }
    bufferCurrent_ = false;
    if (buffer_.isNull()) {
        return;
    }
    QPainter painter(this);
    painter.setCompositionMode(QPainter::CompositionMode_Source);
    // The buffer carries its ratio: on a screen of that scale one of its pixels to one of the
    // screen's; on any other it is spread smoothly over the screen's pixels.
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(QPoint(0, 0), buffer_);
}

void TALProgressBar::resizeEvent(QResizeEvent* event) {
    // A frame composed for the old size must not be shown at the new one.
    bufferCurrent_ = false;
    QWidget::resizeEvent(event);
}

}  // namespace quarnel
