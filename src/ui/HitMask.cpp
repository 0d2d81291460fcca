/*
 * Paints the drag rectangles into a mask once, so that testing a point takes a single byte lookup.
 */
#include "ui/HitMask.h"

#include <QPainter>

namespace quarnel {

QImage buildHitMask(QSize windowSize, const std::vector<QRect>& dragAreas) {
    QImage mask(windowSize, QImage::Format_Grayscale8);
    mask.fill(Qt::black);
    QPainter painter(&mask);
    for (const QRect& area : dragAreas) {
        painter.fillRect(area, Qt::white);
    }
    return mask;
}

bool isDragArea(const QImage& hitMask, QPoint point) {
    // Must come before the row access, which needs a valid row; a null mask has no valid point and
    // gives false.
    if (!hitMask.valid(point)) {
        return false;
    }
    return hitMask.constScanLine(point.y())[point.x()] != 0;
}

}  // namespace quarnel
