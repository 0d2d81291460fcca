#include "ui/ColourKeyOverlay.h"

#include <QPaintEngine>
#include <QPaintEvent>
#include <QPainter>

namespace quarnel {

ColourKeyOverlay::ColourKeyOverlay(QWidget* parent, QColor key) : QWidget(parent), key_(key) {
    setObjectName(QStringLiteral("colourKey"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
}

void ColourKeyOverlay::applyKey(QImage& image, const QRegion& area, QColor key) {
    if (image.format() != QImage::Format_ARGB32_Premultiplied &&
        image.format() != QImage::Format_ARGB32 && image.format() != QImage::Format_RGB32) {
        return;
    }
    const QRgb keyed = qRgba(key.red(), key.green(), key.blue(), 255);
    const QRgb clear = image.format() == QImage::Format_RGB32 ? qRgb(0, 0, 0) : qRgba(0, 0, 0, 0);
    for (const QRect& rect : area) {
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
    const QRegion area = painter.deviceTransform().map(event->region());
    painter.end();
    applyKey(*image, area, key_);
}

}  // namespace quarnel
