// Vec3 and the small numeric helpers every part of the viewer shares: 2 pi, degrees, the
// tolerance, single-precision rounding and circle points. No GL here: data/ builds on it too.
#pragma once

#include <cmath>

struct Vec3 {
    double x;
    double y;
    double z;
};
// The drawing code hands a Vec3 to GL as an array of three doubles.
static_assert(sizeof(Vec3) == 3 * sizeof(double), "Vec3 must be three packed doubles");

constexpr double twoPi = 6.283185307179586;
constexpr double degreesPerRadian = 57.29577951308232;

// Tolerance of every comparison of doubles: a value strictly inside (-1e-6, 1e-6) counts as zero.
constexpr double tolerance = 1e-6;

inline bool isNearZero(double value) { return value > -tolerance && value < tolerance; }

// Rounds to single precision through memory: the optimiser may not fold or vectorise the rounding
// away (g++ -O2 does exactly that to (float)std::cos(x) inside a vectorised loop).
inline double roundToSingle(double value) {
    volatile float rounded = static_cast<float>(value);
    return rounded;
}

// Point at `angle` on a circle of `radius` about the z axis, at height z; the cosine and sine are
// rounded to single precision before they are scaled, so every circle of the scene uses the same
// rounded directions.
inline Vec3 circlePoint(double angle, double radius, double z) {
    return {radius * roundToSingle(std::cos(angle)), radius * roundToSingle(std::sin(angle)), z};
}
