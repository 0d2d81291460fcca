#pragma once
#include <QImage>
#include <QPainterPath>

namespace quarnel::skin {

// Paints the picture of the window's upper part inside `area`: a night sky with stars and a
// moon over layered mountains, a lit keep on a crag and mist in the valley. `area` is in pixels of
// the layout, `target` has `scale` device pixels to one of them.
void paintNightScene(QImage& target, const QPainterPath& area, int scale = 1);

}  // namespace quarnel::skin
