#pragma once
#include <QFont>
#include <QString>

namespace quarnel::skin {

// Chooses the serif face of the skin: the launcher's own "Trajan Pro" when a font file in
// `fontDir` provides it, else DejaVu Serif. Call once, after the application object exists.
// Returns the family chosen.
QString chooseSkinFontFamily(const QString& fontDir);

// The chosen face at a pixel size, with unhinted outlines so that text looks the same at any
// size; `spacing` is extra space between letters in pixels.
QFont skinFont(double pixelSize, int weight = QFont::Normal, double spacing = 0.0);

}  // namespace quarnel::skin
