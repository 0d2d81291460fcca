#include "skingen/CarvedEdge.h"

#include <algorithm>
#include <cmath>

#include "skingen/DistanceField.h"
#include "skingen/Metal.h"
#include "skingen/Noise.h"

namespace quarnel::skin {

namespace {
constexpr double kShadowReach = 12.0;  // no shadow further out than this
}

QImage carveOutline(const QImage& body, const QPainterPath& outline, int scale) {
    const double s = scale;
    const int w = body.width();
    const int h = body.height();
    DistanceField field(outline, w, h, 3);
    const DistanceField plain = field;
    // Wear: the edge wanders by about a pixel, with a few deeper chips.
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            if (std::abs(field.at(x, y)) > 14 * s) {
                continue;
            }
            const double wander = 0.9 * s * fractalNoise(x / (7.0 * s), y / (7.0 * s), 3, 501);
            const double chip = fractalNoise(x / (3.0 * s), y / (3.0 * s), 2, 502);
            field.add(x, y,
                      static_cast<float>(wander - (chip > 0.45 ? (chip - 0.45) * 5.0 * s : 0.0)));
        }
    }

    QImage out = body.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // Stone in the shadow of the trim.
    shadeRelief(out, field, {0, 0}, 9.0 * s, 15.0 * s, Profile::Fall, 1.0, 1.0);
    // Trim: a narrow bronze bead at the very edge, then the gold bead.
    MetalStyle bronze;
    bronze.base = QColor(128, 92, 50);
    bronze.seed = 503;
    bronze.shine = 0.3;
    bronze.grain = 0.08;
    paintMetalBand(out, field, {0, 0}, 0.0, 3.0 * s, Profile::Bead, bronze);
    MetalStyle gold;
    gold.seed = 504;
    gold.grain = 0.06;
    gold.shine = 0.45;
    paintMetalBand(out, field, {0, 0}, 3.0 * s, 9.0 * s, Profile::Bead, gold);

    // Alpha: the worn edge fades over about two pixels; outside, a shadow falls down-right.
    for (int y = 0; y < h; ++y) {
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
        for (int x = 0; x < w; ++x) {
            const double d = field.at(x, y);
            const double t = std::clamp((d + 1.2 * s) / (2.4 * s), 0.0, 1.0);
            const double cover = t * t * (3.0 - 2.0 * t);
            const double sd = plain.clampedAt(x - 2 * scale, y - 3 * scale);
            double shadow = 0.0;
            if (sd > -kShadowReach * s) {
                const double f = std::clamp(1.0 + sd / (kShadowReach * s), 0.0, 1.0);
                shadow = 0.5 * f * f;
            }
            const double a = cover + shadow * (1.0 - cover);
            const QRgb p = row[x];
            // Premultiplied body scaled by its cover; the shadow adds black.
            row[x] = qRgba(static_cast<int>(std::lround(qRed(p) * cover)),
                           static_cast<int>(std::lround(qGreen(p) * cover)),
                           static_cast<int>(std::lround(qBlue(p) * cover)),
                           static_cast<int>(std::lround(255.0 * a)));
        }
    }
    return out;
}

}  // namespace quarnel::skin
