#pragma once
#include <QImage>

namespace quarnel::skin {

// The window picture (image pack id -1): 800 x 600, premultiplied ARGB, with the carved
// silhouette, the night scene and title above, and the sunken places of the controls below.
QImage paintBackground();

}  // namespace quarnel::skin
