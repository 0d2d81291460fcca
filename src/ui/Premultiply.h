#pragma once

#include <QImage>

namespace quarnel {

// a * b / c rounded to the nearest integer, halves away from zero, with a 64-bit intermediate
// product; -1 when c is 0 (the Windows MulDiv rule).
int MulDiv(int a, int b, int c);

// The background window's picture: every colour byte multiplied by the pixel's alpha and divided by
// 255 with MulDiv rounding, alpha kept. A picture without an alpha channel counts as fully opaque.
// The result is in QImage::Format_ARGB32_Premultiplied, ready to be painted as it is.
QImage premultiplyPicture(const QImage& picture);

}  // namespace quarnel
