#pragma once
#include <QImage>

#include "skingen/Look.h"

namespace quarnel::skin {

// Each picture is drawn at `scale` device pixels a pixel of the layout (1 or 2): at 2 the
// same design on a grid of twice the resolution, its rim, glyph and edges drawn there rather
// than enlarged.

// Close (13 x 11): a gold cross on a dark plate; the plate turns red under the pointer.
QImage paintCloseButton(Look look, int scale = 1);

// Minimise (13 x 11): a gold bar near the bottom of a dark plate.
QImage paintMinimizeButton(Look look, int scale = 1);

enum class Flag { English, Spanish };

// Language buttons (19 x 12): the language's flag in a thin gold rim.
QImage paintFlagButton(Flag flag, Look look, int scale = 1);

}  // namespace quarnel::skin
