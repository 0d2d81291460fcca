/*
 * Builds a button's outline as one closed path of eight corners.
 */
#include "skingen/ButtonShapes.h"

#include <QPolygonF>

namespace quarnel::skin {

QPainterPath chamferedOutline(QSizeF size, double chamfer) {
    const double l = 0.5;
    const double t = 0.5;
    const double r = size.width() - 0.5;
    const double b = size.height() - 0.5;
    const double c = chamfer;
    QPolygonF poly;
    // For 100 x 40 and chamfer 7, the top edge runs from x 7.5 to 92.5, the right one from y 7.5
    // to 32.5.
    poly << QPointF(l + c, t) << QPointF(r - c, t) << QPointF(r, t + c) << QPointF(r, b - c)
         << QPointF(r - c, b) << QPointF(l + c, b) << QPointF(l, b - c) << QPointF(l, t + c);
    QPainterPath path;
    path.addPolygon(poly);
    path.closeSubpath();
    return path;
}

}  // namespace quarnel::skin
