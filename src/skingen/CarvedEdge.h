#pragma once
#include <QImage>
#include <QPainterPath>

namespace quarnel::skin {

// Turns the opaque body picture into the window picture: a gold bead of trim along `outline`,
// the stone darkened inside it, edges worn by noise that fade through partial alpha, and a soft
// shadow outside. Returns premultiplied ARGB; pixels far outside the outline are (0, 0, 0, 0).
// `outline` is in the body's pixels, `scale` device pixels a pixel of the layout (the trim, the
// wear and the shadow keep their size in the layout).
QImage carveOutline(const QImage& body, const QPainterPath& outline, int scale = 1);

}  // namespace quarnel::skin
