#pragma once
#include <QImage>

namespace quarnel::skin {

// Rectangles of the two progress-bar grooves, in window coordinates.
QRect fileGrooveRect();
QRect totalGrooveRect();

// Paints the lower part of the window body under the controls: the sunken rail of the link
// buttons, the plate of Full check and Cancel, the status panel with the two progress grooves,
// the socket of the Start button, the medallion under Close and minimise and the gems of the
// language tab.
void paintControlPanel(QImage& target);

}  // namespace quarnel::skin
