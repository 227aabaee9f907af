// Where a point of a circle about the z axis lies: its angle in degrees and a check that it sits
// on its circle, at its height and angle, to the precision of a direction rounded to single
// precision.
#pragma once

#include <gtest/gtest.h>

#include <cmath>

#include "app/shared/numbers.h"

// The angle of p about +z from +x, in [0, 360) degrees.
inline double degreesOf(const Vec3& p) {
    const double d = std::atan2(p.y, p.x) * 180.0 / 3.141592653589793;
    return d < 0 ? d + 360.0 : d;
}

// The difference of two angles in degrees, brought into [-180, 180).
inline double angleBetween(double a, double b) { return std::fmod(a - b + 540.0, 360.0) - 180.0; }

// Point i of `what` lies at `radius` from the z axis, at height z, at `degrees`.
inline void expectOnCircle(const Vec3& p, double radius, double z, double degrees, const char* what,
                           int i) {
    constexpr double radiusTolerance = 1e-7;
    constexpr double degreeTolerance = 1e-5;
    EXPECT_NEAR(std::hypot(p.x, p.y), radius, radiusTolerance) << what << " " << i;
    EXPECT_EQ(p.z, z) << what << " " << i;
    EXPECT_NEAR(angleBetween(degreesOf(p), degrees), 0.0, degreeTolerance) << what << " " << i;
}
