#include "skingen/ControlPanel.h"

#include <QPainterPathStroker>

#include "skingen/ButtonShapes.h"
#include "skingen/DistanceField.h"
#include "skingen/Emblem.h"
#include "skingen/Layout.h"
#include "skingen/Metal.h"
#include "skingen/Scaled.h"

namespace quarnel::skin {

namespace {

QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// A sunken panel: its walls fall away from the light and its floor is darker.
// `shape` and `wall` are in pixels of the layout.
void sink(QImage& target, const QPainterPath& shape, double wall, double floor, int scale) {
    const LocalField f = fieldAround(scaledPath(shape, scale), 3 * scale, 3);
    shadeRelief(target, f.field, f.origin, 0.0, wall * scale, Profile::Fall, 1.3, floor);
}

// A thin gold bead running `gap` pixels outside `shape` (all in pixels of the layout).
void beadAround(QImage& target, const QPainterPath& layoutShape, double layoutGap,
                double layoutWidth, std::uint32_t seed, int scale) {
    const QPainterPath shape = scaledPath(layoutShape, scale);
    const double gap = layoutGap * scale;
    const double width = layoutWidth * scale;
    QPainterPathStroker stroker;
    stroker.setWidth(2 * (gap + width));
    stroker.setJoinStyle(Qt::MiterJoin);
    QPainterPath outer = stroker.createStroke(shape).united(shape);
    stroker.setWidth(2 * gap);
    const QPainterPath inner = stroker.createStroke(shape).united(shape);
    const QPainterPath ring = outer.subtracted(inner);
    const LocalField f = fieldAround(ring, 2 * scale, 3);
    MetalStyle gold;
    gold.seed = seed;
    gold.relief = 1.3;
    paintMetalBand(target, f.field, f.origin, 0.0, width, Profile::Bead, gold);
}

}  // namespace

QRect fileGrooveRect() {
    const Place& p = layout::kFileProgress;
    return {p.left + 8, p.top + 5, p.width - 16, 14};
}

QRect totalGrooveRect() {
    const Place& p = layout::kTotalProgress;
    return {p.left + 8, p.top + 7, p.width - 16, 16};
}

void paintControlPanel(QImage& target, int scale) {
    // Rail of the three link buttons.
    const QPainterPath rail = roundedRect(QRectF(222, 428.5, 340, 39), 8);
    sink(target, rail, 3.0, 0.72, scale);
    for (const double x : {213.0, 571.0}) {
        QPainterPath stud;
        stud.moveTo(x, 441);
        stud.lineTo(x + 6, 448);
        stud.lineTo(x, 455);
        stud.lineTo(x - 6, 448);
        stud.closeSubpath();
        const LocalField f = fieldAround(scaledPath(stud, scale), 2 * scale, 4);
        MetalStyle gold;
        gold.seed = 41;
        gold.relief = 0.8;
        paintMetalBand(target, f.field, f.origin, 0.0, 10.0 * scale, Profile::Rise, gold);
    }

    // Plate of Full check and Cancel.
    const QPainterPath plate = chamferedOutline(QSizeF(140, 86), 10).translated(90, 472);
    sink(target, plate, 3.0, 0.70, scale);
    beadAround(target, plate, 1.0, 3.0, 42, scale);

    // Status panel with the grooves of the two progress bars.
    const QPainterPath status = chamferedOutline(QSizeF(374, 94), 10).translated(237, 462);
    sink(target, status, 2.5, 0.82, scale);
    for (const QRect& g : {fileGrooveRect(), totalGrooveRect()}) {
        sink(target, roundedRect(QRectF(g), g.height() / 2.0), 3.0, 0.42, scale);
    }

    // Socket of the Start button.
    const Place& s = layout::kStartBtn;
    const QPainterPath start =
        chamferedOutline(QSizeF(s.width, s.height), kStartChamfer).translated(s.left, s.top);
    QPainterPathStroker grow;
    grow.setWidth(8);
    grow.setJoinStyle(Qt::MiterJoin);
    const QPainterPath socket = grow.createStroke(start).united(start);
    sink(target, socket, 3.5, 0.55, scale);
    beadAround(target, socket, 0.5, 3.0, 44, scale);

    // Medallion under Close and minimise.
    paintMedallion(target, QPointF(721.5, 156.5) * scale, 27.0 * scale, 4.0 * scale, scale);

    // Gems of the language tab (under the language buttons, which the window hides).
    for (const Place& b : {layout::kEngBtn, layout::kSecondLangBtn}) {
        const QRectF r = QRectF(b.rect()).adjusted(-2, -2, 2, 2);
        sink(target, roundedRect(r, 3), 1.8, 0.6, scale);
        paintGem(target, r.center() * scale, 5.0 * scale, 3.4 * scale, QColor(50, 100, 180), scale);
    }
}

}  // namespace quarnel::skin
