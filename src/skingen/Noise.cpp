/*
 * Produces repeatable pseudo-random textures from coordinates and a seed, with no stored state. A
 * lattice point is hashed to a number, valueNoise blends the four lattice points around a
 * position, and fractalNoise sums octaves of that. The one-dimensional forms walk along a fixed
 * row of the two-dimensional ones.
 */
#include "skingen/Noise.h"

#include <cmath>

namespace quarnel::skin {

namespace {

double smooth(double t) {
    return t * t * t * (t * (t * 6.0 - 15.0) + 10.0);
}

double lerp(double a, double b, double t) {
    return a + (b - a) * t;
}

}  // namespace

double latticeValue(std::int64_t ix, std::int64_t iy, std::uint32_t seed) {
    std::uint64_t h = static_cast<std::uint64_t>(ix) * 0x9E3779B185EBCA87ULL ^
                      static_cast<std::uint64_t>(iy) * 0xC2B2AE3D27D4EB4FULL ^
                      static_cast<std::uint64_t>(seed) * 0x165667B19E3779F9ULL;
    h ^= h >> 33;
    h *= 0xFF51AFD7ED558CCDULL;
    h ^= h >> 33;
    h *= 0xC4CEB9FE1A85EC53ULL;
    h ^= h >> 33;
    // The top 53 bits fit a double exactly, so the largest result is 1 - 2^-53 and 1.0 is not
    // reached.
    return static_cast<double>(h >> 11) * (1.0 / 9007199254740992.0);
}

double valueNoise(double x, double y, std::uint32_t seed) {
    // floor rather than a cast keeps the fraction non-negative below zero: x = -0.25 gives cell -1
    // and fraction 0.75.
    const double fx = std::floor(x);
    const double fy = std::floor(y);
    const auto ix = static_cast<std::int64_t>(fx);
    const auto iy = static_cast<std::int64_t>(fy);
    const double tx = smooth(x - fx);
    const double ty = smooth(y - fy);
    const double a = latticeValue(ix, iy, seed);
    const double b = latticeValue(ix + 1, iy, seed);
    const double c = latticeValue(ix, iy + 1, seed);
    const double d = latticeValue(ix + 1, iy + 1, seed);
    return lerp(lerp(a, b, tx), lerp(c, d, tx), ty) * 2.0 - 1.0;
}

double valueNoise1D(double x, std::uint32_t seed) {
    return valueNoise(x, 0.5, seed ^ 0x5bd1e995U);
}

// Needs `octaves` of at least 1: with 0, norm stays 0 and the result is NaN.
double fractalNoise(double x, double y, int octaves, std::uint32_t seed) {
    double sum = 0.0;
    double amplitude = 1.0;
    double norm = 0.0;
    for (int i = 0; i < octaves; ++i) {
        sum += amplitude * valueNoise(x, y, seed + static_cast<std::uint32_t>(i) * 7919U);
        norm += amplitude;
        amplitude *= 0.5;
        x *= 2.0;
        y *= 2.0;
    }
    return sum / norm;
}

double fractalNoise1D(double x, int octaves, std::uint32_t seed) {
    return fractalNoise(x, 0.37, octaves, seed);
}

}  // namespace quarnel::skin
