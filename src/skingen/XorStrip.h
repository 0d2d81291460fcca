#pragma once
#include <QImage>
#include <vector>

namespace quarnel::skin {

// Animation strips of the window's image buttons: the frames stacked top to bottom in one
// picture; the top band is frame 0 as it is shown, and every band below it holds the bitwise
// XOR of the colour bytes of its frame with those of the frame before. Only the top band's
// alpha counts (every frame shows with it); the other bands are stored opaque so that no
// decoder can drop their colour bytes as those of invisible pixels.

// Encodes frames of one size (8-bit RGBA, all with the alpha of the first) into a strip.
QImage encodeXorStrip(const std::vector<QImage>& frames);

// Cuts a strip of `count` frames back into frames, as the image button does.
std::vector<QImage> decodeXorStrip(const QImage& strip, int count);

}  // namespace quarnel::skin
