#pragma once
#include <QImage>

#include "skingen/Look.h"

namespace quarnel::skin {

// Close (13 x 11): a gold cross on a dark plate; the plate turns red under the pointer.
QImage paintCloseButton(Look look);

// Minimise (13 x 11): a gold bar near the bottom of a dark plate.
QImage paintMinimizeButton(Look look);

enum class Flag { English, Spanish };

// Language buttons (19 x 12): the language's flag in a thin gold rim.
QImage paintFlagButton(Flag flag, Look look);

}  // namespace quarnel::skin
