#pragma once
#include <QImage>

namespace quarnel::skin {

// The window picture (image pack id -1): 800 x 600, premultiplied ARGB, with the carved
// silhouette, the night scene and title above, and the sunken places of the controls below.
// At `scale` 2 the same picture on a grid of twice the resolution (1600 x 1200).
QImage paintBackground(int scale = 1);

}  // namespace quarnel::skin
