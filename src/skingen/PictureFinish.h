#pragma once
#include <QImage>

namespace quarnel::skin {

// Makes a picture safe for the launcher's window and returns it as 8-bit RGBA:
// - no pixel is pure white (255, 255, 255): the foreground window shows such pixels as holes;
// - pixels whose alpha is below `cutBelow` become fully transparent (0, 0, 0, 0), so that the
//   window region cut from a button's fully transparent pixels follows its visible outline;
// - fully transparent pixels hold no colour, which keeps the files small and identical.
QImage finishPicture(const QImage& picture, int cutBelow);

// The same for an opaque layer (progress-bar background and bar, whose alpha the control
// discards): 8-bit RGB without white pixels.
QImage finishOpaquePicture(const QImage& picture);

}  // namespace quarnel::skin
