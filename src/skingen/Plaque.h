#pragma once
#include <QImage>
#include <QSize>
#include <QString>

#include "skingen/Look.h"

namespace quarnel::skin {

// A button plaque: chamfered slate face in a gold rim, with its word in gold capitals.
struct PlaqueStyle {
    QSize size;
    double chamfer;
    double rim;      // width of the gold rim
    int fontPixels;  // largest letter size; smaller when the word would not fit
    double spacing;  // extra space between letters
};

// Draws the plaque in one look, at `scale` device pixels a pixel of the layout (1 or 2: at 2 on a
// grid of twice the resolution). Every look of the same style, word and scale has the same
// alpha, so the window region cut from one of them fits all of them.
QImage paintPlaque(const PlaqueStyle& style, const QString& word, Look look, int scale = 1);

// The Start button: a large chamfered plaque with a glowing ember face and raised gold letters.
// `glow` (0 to 1) is the strength of the light along the rim of the hover look; `scale` as for
// paintPlaque.
QImage paintStartPlaque(QSize size, const QString& word, Look look, double glow = 1.0,
                        int scale = 1);

}  // namespace quarnel::skin
