#pragma once

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>
#include <vector>

namespace quarnel {

// The foreground's drag areas: an 8-bit mask of the window's size (QImage::Format_Grayscale8),
// black everywhere except the rectangles given, which are white. The window passes the rectangles
// of its visible child controls that carry a tag other than 0 and are not image buttons.
QImage buildHitMask(QSize windowSize, const std::vector<QRect>& dragAreas);

// True when the mask's pixel at `point` is not black. A point outside the mask is no drag area.
bool isDragArea(const QImage& hitMask, QPoint point);

}  // namespace quarnel
