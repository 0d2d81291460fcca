#pragma once
#include <QColor>
#include <QImage>
#include <QPoint>
#include <cstdint>

#include "skingen/DistanceField.h"

namespace quarnel::skin {

// Cross-section of a metal band between two distances from a shape's edge.
enum class Profile {
    Bead,    // rounded ridge: rises from the outer side, falls to the inner side
    Rise,    // rounded edge rising from the outer side to a flat top
    Groove,  // channel: falls from the outer side, rises to the inner side
    Fall,    // rounded edge falling from the outer side to a flat bottom (a sunken panel)
};

struct MetalStyle {
    QColor base{194, 154, 80};
    double relief = 1.6;  // steepness of the slopes
    double shine = 0.55;  // strength of the highlight
    double grain = 0.07;  // amount of fine wear in the surface
    std::uint32_t seed = 1;
};

// Paints lit metal onto `target` (premultiplied ARGB) wherever the distance `d` of `field`
// lies between `from` and `to`, blending half-covered pixels at both borders. Pixel (0, 0)
// of the field lies at `origin` in the target. Light comes from the top left.
void paintMetalBand(QImage& target, const DistanceField& field, QPoint origin, double from,
                    double to, Profile profile, const MetalStyle& style);

// Colour of a surface with the given normal slope (gx, gy: how fast it rises to the right and
// downwards) lit from the top left.
QColor litMetal(const QColor& base, double gx, double gy, double shine, double wear);

// Relights what `target` already shows as a relief of stone: wherever the distance `d` lies
// between `from` and `to` the surface slopes by `profile`, and its colour is scaled by how the
// slope faces the light. Inside `to` (d > to) the colour is scaled by `inner`.
void shadeRelief(QImage& target, const DistanceField& field, QPoint origin, double from, double to,
                 Profile profile, double relief, double inner);

// Multiplies the alpha of `target` by the coverage of the shape of `field` (antialiased edge).
void clipToShape(QImage& target, const DistanceField& field);

}  // namespace quarnel::skin
