#pragma once

#include <QImage>
#include <QPointF>
#include <QRect>
#include <QSize>
#include <vector>

namespace quarnel {

// The foreground's drag areas: an 8-bit mask (QImage::Format_Grayscale8) of the window's size
// times `scale` (a whole number: the device pixels of a screen that scales by it, with that device
// pixel ratio set), black everywhere except the rectangles given (window coordinates), which are
// white. The window passes the rectangles of its visible child controls that carry a tag other
// than 0 and are not image buttons.
QImage buildHitMask(QSize windowSize, const std::vector<QRect>& dragAreas, int scale = 1);

// True when the mask's pixel under `point` (window coordinates; on a mask of a device pixel ratio
// above 1 the device pixel that holds the point) is not black. A point outside the mask is no
// drag area.
bool isDragArea(const QImage& hitMask, QPointF point);

}  // namespace quarnel
