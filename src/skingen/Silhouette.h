#pragma once
#include <QPainterPath>
#include <QRectF>

namespace quarnel::skin {

// Outline of the launcher window: a carved slab with notched corners, an arched crest with a
// keystone on top, a small tab for the language buttons and a lip at the bottom.
QPainterPath launcherSilhouette();

// The picture area in the upper part of the window (a rectangle with chamfered corners).
QPainterPath viewportOutline();
QRectF viewportRect();

}  // namespace quarnel::skin
