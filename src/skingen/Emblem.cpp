/*
 * Draws a round badge and its parts into a caller's image. paintEmblem sets the order: enamel
 * plate and ring first, then the star, then the gem, each covering part of what lies beneath. Flat
 * colour comes from a painter, while the metal is laid on from a distance field measured around
 * the same outline. Sizes are in target pixels, and `scale` only widens the thin lines.
 */
#include "skingen/Emblem.h"

#include <QPainter>
#include <QPainterPathStroker>
#include <QRadialGradient>
#include <cmath>
#include <numbers>

#include "skingen/DistanceField.h"
#include "skingen/Metal.h"

namespace quarnel::skin {

QPainterPath starOutline(QPointF center, double radius) {
    QPainterPath star;
    constexpr int kPoints = 8;
    for (int i = 0; i < 2 * kPoints; ++i) {
        const double angle = -std::numbers::pi / 2 + i * std::numbers::pi / kPoints;
        // Even steps are tips and odd ones the notches between them. The tips alternate in length:
        // with radius 100, steps 0 to 3 lie 100, 30, 68 and 30 from the centre, and step 0 points
        // straight up.
        const double r = (i % 2 == 0) ? radius * ((i / 2) % 2 == 0 ? 1.0 : 0.68) : radius * 0.3;
        const QPointF pt(center.x() + r * std::cos(angle), center.y() + r * std::sin(angle));
        if (i == 0) {
            star.moveTo(pt);
        } else {
            star.lineTo(pt);
        }
    }
    star.closeSubpath();
    return star;
}

void paintMedallion(QImage& target, QPointF center, double radius, double ring, int scale) {
    {
        QPainter p(&target);
        p.setRenderHint(QPainter::Antialiasing);
        QRadialGradient enamel(center - QPointF(radius * 0.3, radius * 0.35), radius * 1.2);
        enamel.setColorAt(0, QColor(34, 50, 88));
        enamel.setColorAt(0.6, QColor(16, 24, 46));
        enamel.setColorAt(1, QColor(8, 11, 22));
        p.setPen(Qt::NoPen);
        p.setBrush(enamel);
        p.drawEllipse(center, radius, radius);
    }
    QPainterPath disc;
    disc.addEllipse(center, radius, radius);
    const LocalField f = fieldAround(disc, 3, 3);
    MetalStyle gold;
    gold.seed = 31;
    paintMetalBand(target, f.field, f.origin, 0.0, ring, Profile::Bead, gold);
    // A dark line where the enamel meets the ring.
    shadeRelief(target, f.field, f.origin, ring, ring + 2.5 * scale, Profile::Fall, 1.2, 1.0);
}

void paintGem(QImage& target, QPointF center, double rx, double ry, const QColor& colour,
              int scale) {
    QPainter p(&target);
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient body(center + QPointF(-rx * 0.25, -ry * 0.3), std::max(rx, ry) * 1.3);
    body.setColorAt(0, colour.lighter(170));
    body.setColorAt(0.45, colour);
    body.setColorAt(1, colour.darker(260));
    p.setPen(QPen(QColor(40, 28, 10, 200), 0.8 * scale));
    p.setBrush(body);
    p.drawEllipse(center, rx, ry);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 244, 250, 190));
    p.drawEllipse(center + QPointF(-rx * 0.35, -ry * 0.4), rx * 0.22, ry * 0.2);
}

void paintEmblem(QImage& target, QPointF center, double radius, int scale) {
    // The ring is at least 2.5 layout pixels wide: at scale 1, radius 50 gives 8 and radius 10
    // gives 2.5.
    const double ring = std::max(2.5 * scale, radius * 0.16);
    paintMedallion(target, center, radius, ring, scale);
    const QPainterPath star = starOutline(center, (radius - ring) * 0.92);
    // The band below runs to `radius`, deeper than any point of the star, so the metal fills it to
    // the centre.
    const LocalField f = fieldAround(star, 2, 4);
    MetalStyle gold;
    gold.seed = 32;
    gold.relief = 0.9;
    // Faceted star: the surface rises evenly from every edge, so each point is lit as a ridge
    // running from its tip to the centre.
    paintMetalBand(target, f.field, f.origin, 0.0, radius, Profile::Rise, gold);
    paintGem(target, center, radius * 0.2, radius * 0.2, QColor(60, 120, 200), scale);
}

}  // namespace quarnel::skin
