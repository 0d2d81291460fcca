#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <vector>

namespace quarnel {

// One visible child control as the foreground's region sees it: its rectangle in window
// coordinates and, for an image button, the picture it shows at the moment (a null image for any
// other control). Pixels of that picture whose alpha is 0 are toggled out of the region; a picture
// drawn at a device pixel ratio above 1 (2x) is read in the window's units, a window pixel
// toggled where all the picture's pixels over it are fully transparent.
struct RegionPart {
    QRect rect;
    QImage picture;
};

// The foreground window's region as a mask of the window's size (QImage::Format_Grayscale8,
// 255 inside, 0 outside). Starts with `panel`, then, for every part in child-list order, unites
// the part's rectangle and toggles the 1 x 1 square of every fully transparent pixel of its picture
// (a picture without an alpha channel is not cut). Everything outside the window is dropped.
QImage buildRegionMask(QSize windowSize, const QRect& panel, const std::vector<RegionPart>& parts);

// A mask (QImage::Format_Grayscale8) of the pixels of a premultiplied 32-bit picture whose alpha is
// not 0: 255 there, 0 elsewhere; for regionFromMask.
QImage opaquePixels(const QImage& premultiplied);

// The pixels of `mask` that are not 0, as a region (horizontal runs merged into bands).
QRegion regionFromMask(const QImage& mask);

}  // namespace quarnel
