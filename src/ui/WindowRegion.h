#pragma once

#include <QImage>
#include <QRect>
#include <QRegion>
#include <QSize>
#include <vector>

namespace quarnel {

// One visible child control as the foreground's region sees it: its rectangle in window
// coordinates and, for an image button, the picture it shows at the moment (a null image for any
// other control). Pixels of that picture whose alpha is 0 are toggled out of the region.
struct RegionPart {
    QRect rect;
    QImage picture;
};

// The foreground window's region as a mask of the window's size times `scale` (a whole number:
// the device pixels of a screen that scales by it; QImage::Format_Grayscale8, 255 inside, 0
// outside). Starts with `panel`, then, for every part in child-list order, unites the part's
// rectangle and toggles the mask pixels where its picture is fully transparent (a picture without
// an alpha channel is not cut). Rectangles are in window coordinates, scaled with the mask. A
// picture whose device pixel ratio is `scale` (one drawn at 2x on a mask of scale 2) is read pixel
// for pixel; of another ratio, a mask pixel is toggled where all the picture's pixels over it are
// fully transparent (a 1x picture at scale 1: each of its pixels). Everything outside the window
// is dropped.
QImage buildRegionMask(QSize windowSize, const QRect& panel, const std::vector<RegionPart>& parts,
                       int scale = 1);

// A mask (QImage::Format_Grayscale8) of the pixels of a premultiplied 32-bit picture whose alpha is
// not 0: 255 there, 0 elsewhere; for regionFromMask.
QImage opaquePixels(const QImage& premultiplied);

// The pixels of `mask` that are not 0, as a region (horizontal runs merged into bands).
QRegion regionFromMask(const QImage& mask);

}  // namespace quarnel
