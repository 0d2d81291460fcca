#pragma once
#include <QImage>
#include <QPainterPath>
#include <QPointF>

namespace quarnel::skin {

// An eight-pointed star of outer radius `radius` around `center`.
QPainterPath starOutline(QPointF center, double radius);

// Positions and sizes are in the target's pixels; `scale` (device pixels a pixel of the layout)
// sizes the fine lines that are not given.

// A round plate of dark enamel inside a gold ring (ring `ring` pixels wide).
void paintMedallion(QImage& target, QPointF center, double radius, double ring, int scale = 1);

// The Quarnel emblem: a medallion with a gold star and a blue gem at its heart.
void paintEmblem(QImage& target, QPointF center, double radius, int scale = 1);

// A small cut gem of radius (rx, ry) with a highlight.
void paintGem(QImage& target, QPointF center, double rx, double ry, const QColor& colour,
              int scale = 1);

}  // namespace quarnel::skin
