#pragma once
#include <QFont>
#include <QImage>
#include <QPainterPath>
#include <QPointF>
#include <QString>

#include "skingen/Metal.h"

namespace quarnel::skin {

// Width of `text` in `font` without the spacing after its last letter, the same however
// the font was used before.
double textAdvance(const QString& text, const QFont& font);

// Outline of `text` in `font`, centred on `center` (horizontally on its advance, vertically on
// its cap height).
QPainterPath textOutline(const QString& text, const QFont& font, QPointF center);

// Cuts `outline` into the picture as gilded V-cut lettering: a dark shadow around the letters,
// then metal that falls from each edge towards the middle of the stroke over `depth` pixels.
// `outline` and `depth` are in the target's pixels; `scale` as for paintRaisedLettering.
void paintGildedInscription(QImage& target, const QPainterPath& outline, double depth,
                            const MetalStyle& metal, double shadow, int scale = 1);

// Raised metal lettering: rounded edges of `depth` pixels and a flat top. `outline` and `depth`
// are in the target's pixels; `scale` (device pixels a pixel of the layout) sizes the shadow.
void paintRaisedLettering(QImage& target, const QPainterPath& outline, double depth,
                          const MetalStyle& metal, double shadow, int scale = 1);

}  // namespace quarnel::skin
