#include "skingen/ControlPanel.h"

#include <QPainterPathStroker>

#include "skingen/ButtonShapes.h"
#include "skingen/DistanceField.h"
#include "skingen/Emblem.h"
#include "skingen/Layout.h"
#include "skingen/Metal.h"

namespace quarnel::skin {

namespace {

QPainterPath roundedRect(const QRectF& r, double radius) {
    QPainterPath p;
    p.addRoundedRect(r, radius, radius);
    return p;
}

// A sunken panel: its walls fall away from the light and its floor is darker.
void sink(QImage& target, const QPainterPath& shape, double wall, double floor) {
    const LocalField f = fieldAround(shape, 3, 3);
    shadeRelief(target, f.field, f.origin, 0.0, wall, Profile::Fall, 1.3, floor);
}

// A thin gold bead running `gap` pixels outside `shape`.
void beadAround(QImage& target, const QPainterPath& shape, double gap, double width,
                std::uint32_t seed) {
    QPainterPathStroker stroker;
    stroker.setWidth(2 * (gap + width));
    stroker.setJoinStyle(Qt::MiterJoin);
    QPainterPath outer = stroker.createStroke(shape).united(shape);
    stroker.setWidth(2 * gap);
    const QPainterPath inner = stroker.createStroke(shape).united(shape);
    const QPainterPath ring = outer.subtracted(inner);
    const LocalField f = fieldAround(ring, 2, 3);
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

void paintControlPanel(QImage& target) {
    // Rail of the three link buttons.
    const QPainterPath rail = roundedRect(QRectF(222, 428.5, 340, 39), 8);
    sink(target, rail, 3.0, 0.72);
    for (const double x : {213.0, 571.0}) {
        QPainterPath stud;
        stud.moveTo(x, 441);
        stud.lineTo(x + 6, 448);
        stud.lineTo(x, 455);
        stud.lineTo(x - 6, 448);
        stud.closeSubpath();
        const LocalField f = fieldAround(stud, 2, 4);
        MetalStyle gold;
        gold.seed = 41;
        gold.relief = 0.8;
        paintMetalBand(target, f.field, f.origin, 0.0, 10.0, Profile::Rise, gold);
    }

    // Plate of Full check and Cancel.
    const QPainterPath plate = chamferedOutline(QSizeF(140, 86), 10).translated(90, 472);
    sink(target, plate, 3.0, 0.70);
    beadAround(target, plate, 1.0, 3.0, 42);

    // Status panel with the grooves of the two progress bars.
    const QPainterPath status = chamferedOutline(QSizeF(374, 94), 10).translated(237, 462);
    sink(target, status, 2.5, 0.82);
    for (const QRect& g : {fileGrooveRect(), totalGrooveRect()}) {
        sink(target, roundedRect(QRectF(g), g.height() / 2.0), 3.0, 0.42);
    }

    // Socket of the Start button.
    const Place& s = layout::kStartBtn;
    const QPainterPath start =
        chamferedOutline(QSizeF(s.width, s.height), kStartChamfer).translated(s.left, s.top);
    QPainterPathStroker grow;
    grow.setWidth(8);
    grow.setJoinStyle(Qt::MiterJoin);
    const QPainterPath socket = grow.createStroke(start).united(start);
    sink(target, socket, 3.5, 0.55);
    beadAround(target, socket, 0.5, 3.0, 44);

    // Medallion under Close and minimise.
    paintMedallion(target, QPointF(721.5, 156.5), 27, 4);

    // Gems of the language tab (under the language buttons, which the window hides).
    for (const Place& b : {layout::kEngBtn, layout::kSecondLangBtn}) {
        const QRectF r = QRectF(b.rect()).adjusted(-2, -2, 2, 2);
        sink(target, roundedRect(r, 3), 1.8, 0.6);
        paintGem(target, r.center(), 5.0, 3.4, QColor(50, 100, 180));
    }
}

}  // namespace quarnel::skin
