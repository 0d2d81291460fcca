#include "skingen/Silhouette.h"

#include <QPolygonF>

namespace quarnel::skin {

namespace {
constexpr double kLeft = 18;
constexpr double kRight = 782;
constexpr double kTop = 92;
constexpr double kBottom = 586;
constexpr double kNotch = 14;

// Concave quarter-circle notch around a corner, from the current point to `to`.
void notch(QPainterPath& path, QPointF corner, double startAngle) {
    path.arcTo(QRectF(corner.x() - kNotch, corner.y() - kNotch, 2 * kNotch, 2 * kNotch), startAngle,
               90);
}

// A shallow V cut into a side edge at height y: from `y + half * dir` to `y - half * dir`
// through the point `depth` pixels inwards.
void sideCut(QPainterPath& path, double x, double y, double depth, double half, double dir) {
    path.lineTo(x, y - half * dir);
    path.lineTo(x + depth, y);
    path.lineTo(x, y + half * dir);
}
}  // namespace

QPainterPath launcherSilhouette() {
    QPainterPath p;
    // Top edge, left to right.
    p.moveTo(kLeft + kNotch, kTop);
    p.lineTo(248, kTop);
    p.lineTo(260, 80);
    p.lineTo(284, 80);
    p.cubicTo(298, 46, 338, 24, 386, 17);
    p.lineTo(394, 10);
    p.lineTo(400, 2);
    p.lineTo(406, 10);
    p.lineTo(414, 17);
    p.cubicTo(462, 24, 502, 46, 516, 80);
    p.lineTo(540, 80);
    p.lineTo(552, kTop);
    p.lineTo(606, kTop);
    p.lineTo(616, 81);
    p.lineTo(698, 81);
    p.lineTo(708, kTop);
    p.lineTo(kRight - kNotch, kTop);
    notch(p, {kRight, kTop}, 180);
    // Right edge, downwards.
    sideCut(p, kRight, 419, -7, 9, 1);
    p.lineTo(kRight, kBottom - kNotch);
    notch(p, {kRight, kBottom}, 90);
    // Bottom edge, right to left, with a lip in the middle.
    p.lineTo(432, kBottom);
    p.lineTo(420, 595);
    p.lineTo(380, 595);
    p.lineTo(368, kBottom);
    p.lineTo(kLeft + kNotch, kBottom);
    notch(p, {kLeft, kBottom}, 0);
    // Left edge, upwards.
    sideCut(p, kLeft, 419, 7, 9, -1);
    p.lineTo(kLeft, kTop + kNotch);
    notch(p, {kLeft, kTop}, 270);
    p.closeSubpath();
    return p;
}

QRectF viewportRect() {
    return {40, 112, 720, 306};
}

QPainterPath viewportOutline() {
    const QRectF r = viewportRect();
    constexpr double c = 10;  // chamfer
    QPolygonF poly;
    poly << QPointF(r.left() + c, r.top()) << QPointF(r.right() - c, r.top())
         << QPointF(r.right(), r.top() + c) << QPointF(r.right(), r.bottom() - c)
         << QPointF(r.right() - c, r.bottom()) << QPointF(r.left() + c, r.bottom())
         << QPointF(r.left(), r.bottom() - c) << QPointF(r.left(), r.top() + c);
    QPainterPath p;
    p.addPolygon(poly);
    p.closeSubpath();
    return p;
}

}  // namespace quarnel::skin
