/*
 * Paints the draggable rectangles into a mask once, so that a hit test is a single pixel lookup.
 */
#include "ui/HitMask.h"

#include <QPainter>
#include <cmath>

namespace quarnel {

QImage buildHitMask(QSize windowSize, const std::vector<QRect>& dragAreas, int scale) {
    QImage mask(windowSize * scale, QImage::Format_Grayscale8);
    mask.fill(Qt::black);
    QPainter painter(&mask);
    for (const QRect& area : dragAreas) {
        painter.fillRect(QRect(area.topLeft() * scale, area.size() * scale), Qt::white);
    }
    painter.end();
    mask.setDevicePixelRatio(scale);
    return mask;
}

bool isDragArea(const QImage& hitMask, QPointF point) {
    const qreal ratio = hitMask.devicePixelRatio();
    // Rounds down rather than towards zero: at ratio 2, x = -0.3 becomes -1 and is rejected, where
    // a plain cast would give column 0.
    const QPoint pixel(static_cast<int>(std::floor(point.x() * ratio)),
                       static_cast<int>(std::floor(point.y() * ratio)));
    if (!hitMask.valid(pixel)) {
        return false;
    }
    return hitMask.constScanLine(pixel.y())[pixel.x()] != 0;
}

}  // namespace quarnel
