#pragma once
#include <QImage>
#include <QRect>

namespace quarnel::skin {

// The four pictures of a progress bar.
struct ProgressLayers {
    QImage background;  // opaque: the window picture at the bar's place, with the empty groove
    QImage bar;         // opaque: the same with the groove full
    QImage decoration;  // with alpha: the gold rim of the groove and a glassy gleam
    QImage peak;        // with alpha: a comet whose head lies at the fill's leading edge
};

enum class Fill { Azure, Gold };

// Layers of a bar at `place` (window coordinates) whose groove is `groove` (window
// coordinates), cut from the window picture `window`. The peak is `peakSize`; the bar draws it
// centred `peakOffsetX` pixels from the edge of the fill, so its head lies that far from its
// centre. Every size and place is in layout pixels; the layers come drawn at `scale` (2: twice
// the width and height, cut from the window picture drawn at 2x), the same bar on a finer grid.
ProgressLayers paintProgressLayers(const QImage& window, const QRect& place, const QRect& groove,
                                   Fill fill, QSize peakSize, int peakOffsetX, int scale = 1);

}  // namespace quarnel::skin
