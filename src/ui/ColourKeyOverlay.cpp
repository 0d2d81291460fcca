#include "ui/ColourKeyOverlay.h"

#include <cstdint>

#include <QBackingStore>
#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

namespace quarnel {

// The two background attributes keep Qt from filling the overlay before paintEvent runs, which
// would cover the very pixels that have to be tested.
ColourKeyOverlay::ColourKeyOverlay(QWidget* parent, QColor key) : QWidget(parent), key_(key) {
    setObjectName(QStringLiteral("colourKey"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ColourKeyOverlay::applyKey(QImage& image, const QRegion& area, QColor key) {
    // The loop below reads a pixel as one 32-bit QRgb, so images of other formats are left as they
    // are.
    if (image.format() != QImage::Format_ARGB32_Premultiplied &&
        image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32) {
        return;
    }
    // An opaque colour has the same bits in premultiplied and straight ARGB, so one comparison
    // serves both. RGB32 has no alpha to clear; there a keyed pixel becomes black.
    const QRgb keyed = qRgba(key.red(), key.green(), key.blue(), 255);
    const QRgb clear = image.format() == QImage::Format_RGB32 ? qRgb(0, 0, 0) : qRgba(0, 0, 0, 0);
    for (const QRect& rect : area) {
        // Without the clipping, a region that reaches past the image would lead to pixels outside
        // its rows.
        const QRect inside = rect.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
            for (int x = inside.left(); x <= inside.right(); ++x) {
                if (row[x] == keyed) {
                    row[x] = clear;
                }
            }
        }
    }
}

void ColourKeyOverlay::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    // The device the window is being drawn into: the window's backing store, or the image of a
    // render. Only raster images can be keyed in place; on other devices the key is skipped.
    QPaintDevice* device = painter.paintEngine() ? painter.paintEngine()->paintDevice() : nullptr;
    if (device == nullptr || device->devType() != QInternal::Image) {
        return;
    }
    auto* image = static_cast<QImage*>(device);
    const QTransform transform = painter.deviceTransform();
    const QRegion area = transform.map(event->region());
    painter.end();
    QBackingStore* store = window()->backingStore();
    const qreal scale = transform.m11();
    if (store != nullptr && store->paintDevice() == device &&
        transform.type() <= QTransform::TxScale && scale > 0 && transform.m22() == scale) {
        // The backing store holds the window in device pixels (twice the size at 200%).
        const QPointF corner = QPointF(mapTo(window(), QPoint())) * scale;
        keepShown(*image, area, corner.toPoint() - transform.map(QPoint()), scale);
    }
    applyKey(*image, area, key_);
}

void ColourKeyOverlay::keepShown(const QImage& image, const QRegion& area, QPoint origin,
                                 qreal scale) {
    const QSize size = (QSizeF(window()->size()) * scale).toSize();
    if (shown_.size() != size) {
        shown_ = QImage(size, QImage::Format_Grayscale8);
        shown_.fill(0);
    }
    // `origin` takes a pixel of the image to the window's device pixels. Read before the key is
    // applied, so that a backing store without alpha tells keyed pixels apart too.
    const QRgb keyed = qRgba(key_.red(), key_.green(), key_.blue(), 255);
    for (const QRect& rect : area) {
        const QRect inside = rect.intersected(image.rect());
        for (int y = inside.top(); y <= inside.bottom(); ++y) {
            const int windowY = y + origin.y();
            if (windowY < 0 || windowY >= shown_.height()) {
                continue;
            }
            const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
            std::uint8_t* out = shown_.scanLine(windowY);
            for (int x = inside.left(); x <= inside.right(); ++x) {
                const int windowX = x + origin.x();
                if (windowX >= 0 && windowX < shown_.width()) {
                    out[windowX] = qAlpha(row[x]) != 0 && row[x] != keyed ? 255 : 0;
                }
            }
        }
    }
    emit shownChanged();
}

}  // namespace quarnel
