/*
 * Paints a vertical gradient and multiplies each pixel by a noise factor made of broad clouds,
 * fine grain and thin bright veins. Equal arguments give the same stone as long as the noise
 * depends on its inputs alone.
 */
#include "skingen/StoneTexture.h"

#include <algorithm>
#include <cmath>

#include "skingen/Noise.h"

namespace quarnel::skin {

void paintStone(QImage& target, const QRect& area, const QColor& top, const QColor& bottom,
                double amount, std::uint32_t seed, int scale) {
    const QRect r = area.intersected(target.rect());
    for (int y = r.top(); y <= r.bottom(); ++y) {
        // `t` runs over the unclipped area, so a part cut off by the picture's edge does not shift
        // the colours; a height of 1 avoids dividing by zero.
        const double t = area.height() > 1 ? double(y - area.top()) / (area.height() - 1) : 0.0;
        const double br = top.red() + (bottom.red() - top.red()) * t;
        const double bg = top.green() + (bottom.green() - top.green()) * t;
        const double bb = top.blue() + (bottom.blue() - top.blue()) * t;
        // Pixels are written as QRgb, so `target` must have a 32-bit format.
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = r.left(); x <= r.right(); ++x) {
            const double cloud = fractalNoise(x / (70.0 * scale), y / (70.0 * scale), 4, seed);
            const double grain = fractalNoise(x / (6.0 * scale), y / (6.0 * scale), 2, seed + 11);
            const double vein =
                std::abs(fractalNoise(x / (150.0 * scale) + 3.1, y / (90.0 * scale), 4, seed + 23));
            double f = 1.0 + amount * (0.65 * cloud + 0.35 * grain);
            // Veins follow the noise's zero crossings: the boost is 0.9 * amount at 0, half that
            // at 0.0175 and nothing from 0.035 on.
            if (vein < 0.035) {
                f += amount * 0.9 * (1.0 - vein / 0.035);
            }
            row[x] = qRgb(std::clamp(static_cast<int>(std::lround(br * f)), 0, 250),
                          std::clamp(static_cast<int>(std::lround(bg * f)), 0, 250),
                          std::clamp(static_cast<int>(std::lround(bb * f)), 0, 250));
        }
    }
}

}  // namespace quarnel::skin
