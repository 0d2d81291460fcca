#pragma once
#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>

namespace quarnel::skin {

// Fills `area` of `target` with slate running from `top` to `bottom` colour, mottled by noise;
// `amount` is the relative strength of the mottling; `scale` device pixels a pixel of the layout
// (the mottling keeps its size in the layout).
void paintStone(QImage& target, const QRect& area, const QColor& top, const QColor& bottom,
                double amount, std::uint32_t seed, int scale = 1);

}  // namespace quarnel::skin
