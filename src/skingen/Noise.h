#pragma once
#include <cstdint>

namespace quarnel::skin {

// Smooth value noise in [-1, 1]; a pure function of its arguments.
double valueNoise(double x, double y, std::uint32_t seed);

// One-dimensional value noise in [-1, 1].
double valueNoise1D(double x, std::uint32_t seed);

// Sum of `octaves` layers of value noise, each of twice the frequency and half the amplitude of
// the one before, scaled back to about [-1, 1].
double fractalNoise(double x, double y, int octaves, std::uint32_t seed);
double fractalNoise1D(double x, int octaves, std::uint32_t seed);

// Hash of a lattice point to [0, 1).
double latticeValue(std::int64_t ix, std::int64_t iy, std::uint32_t seed);

}  // namespace quarnel::skin
