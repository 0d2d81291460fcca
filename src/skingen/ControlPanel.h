#pragma once
#include <QImage>

namespace quarnel::skin {

// Rectangles of the two progress-bar grooves, in window coordinates.
QRect fileGrooveRect();
QRect totalGrooveRect();

// Paints the lower part of the window body under the controls: the sunken rail of the link
// buttons, the plate of Full check and Cancel, the status panel with the two progress grooves,
// the socket of the Start button, the medallion under Close and minimise and the gems of the
// language tab. `target` has `scale` device pixels a pixel of the layout.
void paintControlPanel(QImage& target, int scale = 1);

}  // namespace quarnel::skin
