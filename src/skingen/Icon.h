#pragma once
#include <QImage>

namespace quarnel::skin {

// The launcher's icon, `size` x `size` with alpha: the Quarnel emblem (a gold star on dark
// enamel in a gold ring) with a soft shadow.
QImage paintIcon(int size);

}  // namespace quarnel::skin
