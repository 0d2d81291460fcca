/*
 * Lights surfaces whose height depends only on the distance to a shape's edge. The field's
 * gradient gives the direction of the slope and the profile its steepness; together they form a
 * normal that is compared with one fixed light. paintMetalBand lays new metal over the target,
 * shadeRelief rescales the colours already there, and clipToShape cuts the picture to an outline.
 * All three write scan lines directly and expect 32-bit premultiplied pixels.
 */
#include "skingen/Metal.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "skingen/Noise.h"

namespace quarnel::skin {

namespace {

struct Vec3 {
    double x, y, z;
};

// The vector must not be zero. Normals built here meet this through their z of 1.
Vec3 normalized(Vec3 v) {
    const double n = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return {v.x / n, v.y / n, v.z / n};
}

double dot(Vec3 a, Vec3 b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Points towards the light: y grows downwards, so the negative x and y mean top left, and z points
// at the viewer.
const Vec3 kLight = normalized({-0.45, -0.75, 0.55});
// Halfway between the light and a viewer straight ahead, for the highlight. It is computed from
// kLight and so must stay defined after it.
const Vec3 kHalf = normalized({kLight.x, kLight.y, kLight.z + 1.0});

// Rounds and limits to 0..250, so lit colours stop just short of full white.
int channel(double v) {
    return static_cast<int>(std::clamp(std::lround(v), 0L, 250L));
}

// Derivative of the profile's height at `pos`, 0 at the outer border and 1 at the inner one. Bead
// is sin(pi * pos), with slopes pi, 0 and -pi at the start, middle and end; Rise is a quarter wave
// that levels out from pi / 2 to 0. Groove and Fall are their negatives.
double slopeOf(Profile profile, double pos) {
    constexpr double pi = std::numbers::pi;
    switch (profile) {
        case Profile::Bead:
            return pi * std::cos(pi * pos);
        case Profile::Rise:
            return pi / 2.0 * std::cos(pi / 2.0 * pos);
        case Profile::Groove:
            return -pi * std::cos(pi * pos);
        case Profile::Fall:
            return -pi / 2.0 * std::cos(pi / 2.0 * pos);
    }
    return 0.0;
}

}  // namespace

QColor litMetal(const QColor& base, double gx, double gy, double shine, double wear) {
    // A surface that rises to the right faces left, hence the minus signs. A flat one has a
    // diffuse part of about 0.53 and so shows about 0.79 of the base colour plus a faint glint.
    const Vec3 n = normalized({-gx, -gy, 1.0});
    const double diffuse = std::max(0.0, dot(n, kLight));
    const double specular = std::pow(std::max(0.0, dot(n, kHalf)), 28.0);
    const double shade = (0.28 + 0.95 * diffuse) * (1.0 + wear);
    // The glint is added at a lower strength to green and blue, which keeps highlights on the
    // metal warm.
    const double glint = specular * shine * 255.0;
    return {channel(base.red() * shade + glint), channel(base.green() * shade + glint * 0.94),
            channel(base.blue() * shade + glint * 0.78)};
}

void paintMetalBand(QImage& target, const DistanceField& field, QPoint origin, double from,
                    double to, Profile profile, const MetalStyle& style) {
    // `to` must be greater than `from`, because the position in the band is divided by this span.
    const double span = to - from;
    for (int y = 0; y < field.height(); ++y) {
        const int ty = y + origin.y();
        if (ty < 0 || ty >= target.height()) {
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(ty));
        for (int x = 0; x < field.width(); ++x) {
            const int tx = x + origin.x();
            if (tx < 0 || tx >= target.width()) {
                continue;
            }
            const double d = field.at(x, y);
            // Each border is a ramp one pixel wide centred on the limit. For a band from 0 to 3, d
            // = -0.25 gives 0.25, d = 1.5 gives 1 and d = 3.25 gives 0.25.
            const double coverage =
                std::clamp(d - from + 0.5, 0.0, 1.0) * std::clamp(to - d + 0.5, 0.0, 1.0);
            if (coverage <= 0.0) {
                continue;
            }
            double gx = (field.clampedAt(x + 1, y) - field.clampedAt(x - 1, y)) * 0.5;
            double gy = (field.clampedAt(x, y + 1) - field.clampedAt(x, y - 1)) * 0.5;
            const double len = std::hypot(gx, gy);
            // Only the direction is wanted, as the profile supplies the steepness. On a centre
            // line, where opposite edges are equally far, the gradient can vanish; it is then left
            // near zero and the pixel is lit as flat.
            if (len > 1e-6) {
                gx /= len;
                gy /= len;
            }
            const double pos = std::clamp((d - from) / span, 0.0, 1.0);
            const double slope = style.relief * slopeOf(profile, pos);
            // Sampled at target coordinates, so the grain depends on the place in the picture and
            // the seed, not on where the field begins.
            const double wear =
                style.grain * (0.6 * fractalNoise(tx * 0.35, ty * 0.35, 3, style.seed) +
                               0.4 * (latticeValue(tx, ty, style.seed + 1) * 2 - 1));
            const QColor c = litMetal(style.base, slope * gx, slope * gy, style.shine, wear);
            // Source-over onto premultiplied pixels.
            const QRgb under = row[tx];
            // The target's colours already contain their alpha, so they are weighted by 1 - a
            // alone. Half coverage of red 200 on a clear pixel gives red 100 and alpha 128.
            const double a = coverage;
            row[tx] = qRgba(channel(c.red() * a + qRed(under) * (1.0 - a)),
                            channel(c.green() * a + qGreen(under) * (1.0 - a)),
                            channel(c.blue() * a + qBlue(under) * (1.0 - a)),
                            static_cast<int>(std::lround(255.0 * a + qAlpha(under) * (1.0 - a))));
        }
    }
}

void shadeRelief(QImage& target, const DistanceField& field, QPoint origin, double from, double to,
                 Profile profile, double relief, double inner) {
    // Brightness of an unsloped surface. Dividing by it makes flat ground a factor of 1, which
    // leaves the picture as it was.
    const double flat = kLight.z;
    const double span = to - from;
    for (int y = 0; y < field.height(); ++y) {
        const int ty = y + origin.y();
        if (ty < 0 || ty >= target.height()) {
            continue;
        }
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(ty));
        for (int x = 0; x < field.width(); ++x) {
            const int tx = x + origin.x();
            if (tx < 0 || tx >= target.width()) {
                continue;
            }
            const double d = field.at(x, y);
            // Only the outer side is a limit; everything deeper than `to` is still scaled by
            // `inner`.
            if (d < from - 0.5) {
                continue;
            }
            double factor = inner;
            if (d <= to) {
                double gx = (field.clampedAt(x + 1, y) - field.clampedAt(x - 1, y)) * 0.5;
                double gy = (field.clampedAt(x, y + 1) - field.clampedAt(x, y - 1)) * 0.5;
                const double len = std::hypot(gx, gy);
                if (len > 1e-6) {
                    gx /= len;
                    gy /= len;
                }
                const double pos = std::clamp((d - from) / span, 0.0, 1.0);
                const double slope = relief * slopeOf(profile, pos);
                const Vec3 n = normalized({-slope * gx, -slope * gy, 1.0});
                const double lit = std::max(0.0, dot(n, kLight)) / flat;
                // The change to `inner` grows with the position, so a Fall or Rise, level at its
                // end, meets the floor without a step. With inner 0.72, lit 1.2 halfway down gives
                // 1.2 * 0.86, about 1.03.
                factor = lit * (1.0 + (inner - 1.0) * pos);
            }
            const double coverage = std::clamp(d - from + 0.5, 0.0, 1.0);
            factor = 1.0 + (factor - 1.0) * coverage;
            const QRgb p = row[tx];
            // A factor above 1 could lift a colour over its alpha, which premultiplied pixels must
            // not have, so alpha is the cap.
            row[tx] = qRgba(std::min(qAlpha(p), channel(qRed(p) * factor)),
                            std::min(qAlpha(p), channel(qGreen(p) * factor)),
                            std::min(qAlpha(p), channel(qBlue(p) * factor)), qAlpha(p));
        }
    }
}

// The field's pixel (0, 0) is taken as the target's, with no origin. Parts of the target beyond
// the field keep their alpha.
void clipToShape(QImage& target, const DistanceField& field) {
    for (int y = 0; y < target.height() && y < field.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(target.scanLine(y));
        for (int x = 0; x < target.width() && x < field.width(); ++x) {
            const double coverage = std::clamp(field.at(x, y) + 0.5, 0.0, 1.0);
            if (coverage >= 1.0) {
                continue;
            }
            const QRgb p = row[x];
            // Colours shrink together with alpha because they are premultiplied.
            row[x] = qRgba(static_cast<int>(std::lround(qRed(p) * coverage)),
                           static_cast<int>(std::lround(qGreen(p) * coverage)),
                           static_cast<int>(std::lround(qBlue(p) * coverage)),
                           static_cast<int>(std::lround(qAlpha(p) * coverage)));
        }
    }
}

}  // namespace quarnel::skin
