#pragma once
#include <QImage>
#include <QPainterPath>

namespace quarnel::skin {

// Paints the picture of the window's upper part inside `area`: a night sky with stars and a
// moon over layered mountains, a lit keep on a crag and mist in the valley.
void paintNightScene(QImage& target, const QPainterPath& area);

}  // namespace quarnel::skin
