// The fixed scene on the real screen, in view 1: axes, orbit ring, direction arrows, rotation arc
// and labels each where the projection puts their points, in their own colour; the negative
// half-axes dashed, the positive ones solid.
#include <cmath>
#include <string>

#include "display_test.h"
#include "pixel_checks.h"
#include "sample_rows.h"
#include "scene_projection.h"
#include "window_environment.h"

constexpr int lineSearchRadius = 3;  // pixels around a projected point of a 1 to 3 pixel line
constexpr double twoPi = 6.283185307179586;
constexpr double ringRadius = 1.35;
constexpr int ringPoints = 100;
constexpr double arcRadius = 0.3;
constexpr double arcHeight = 2.2;

static ScreenPoint onScreen(const WorldPoint& p) {
    return projectToScreen(p, view1, screenWidth, screenHeight);
}

static WorldPoint ringPoint(double angle, double z) {
    return {ringRadius * std::cos(angle), ringRadius * std::sin(angle), z};
}

// Halfway along the direction arrow's shaft: it runs from ring point 10 five ring steps onwards.
static WorldPoint directionArrowMiddle(double z) {
    const WorldPoint p9 = ringPoint(9 * twoPi / ringPoints, z);
    const WorldPoint p10 = ringPoint(10 * twoPi / ringPoints, z);
    return {p10.x + 2.5 * (p10.x - p9.x), p10.y + 2.5 * (p10.y - p9.y), z};
}

class ReferenceSceneTest : public DisplayTest {};

TEST_F(ReferenceSceneTest, EveryPartIsDrawnWhereTheProjectionPutsIt) {
    SampleRows rows;
    ASSERT_TRUE(readSampleRows(SAMPLE_DATA_PATH, &rows));
    const double z = ringHeight(rows);
    const WorldPoint arrow = directionArrowMiddle(z);
    struct Probe {
        const char* part;
        WorldPoint point;
        PixelClass is;
    };
    const Probe probes[] = {
        {"x axis", {1.5, 0, 0}, isAxisWhite},
        {"y axis", {0, 1.5, 0}, isAxisWhite},
        {"z axis", {0, 0, 1.5}, isAxisWhite},
        {"ring at 90 degrees", ringPoint(twoPi / 4, z), isRingBlue},
        {"ring at 150 degrees", ringPoint(twoPi * 150 / 360, z), isRingBlue},
        {"ring at 270 degrees", ringPoint(twoPi * 3 / 4, z), isRingBlue},
        {"ring at 320 degrees", ringPoint(twoPi * 320 / 360, z), isRingBlue},
        {"direction arrow", arrow, isCurveBlue},
        {"mirrored direction arrow", {-arrow.x, -arrow.y, z}, isCurveBlue},
        {"rotation arc at 180 degrees", {-arcRadius, 0, arcHeight}, isCurveBlue},
        {"rotation arc at 270 degrees", {0, -arcRadius, arcHeight}, isCurveBlue},
        {"X", {2.0, 0, 0.15}, isLetterGrey},
        {"Y", {0.1, 2.0, 0}, isLetterGrey},
        {"Z", {-0.15, 0, 1.85}, isLetterGrey},
        {"omega", {0, 0, 2.24}, isOmegaBlue},
        {"B beside the ring", {1.22, 1.15, 0.12}, isCurveBlue},
        {"B beside the z axis", {0.17, 0, 1.92}, isCurveBlue},
        {"subscript mark", {0.305, 0, 1.8}, isCurveBlue},
    };
    ASSERT_TRUE(startViewer(true));
    for (const Probe& probe : probes) {
        const ScreenPoint p = onScreen(probe.point);
        EXPECT_TRUE(foundNear(screen(), p, lineSearchRadius, probe.is))
            << probe.part << " not found near pixel (" << p.x << ", " << p.y << ")";
    }

    // Stretches of the x axis clear of the arrow at the origin, the marker and the ring.
    const int steps = 60;
    const double solid = shareCovered(screen(), onScreen({0.2, 0, 0}), onScreen({0.85, 0, 0}),
                                      steps, 1, isAxisWhite);
    const double dashed = shareCovered(screen(), onScreen({-0.3, 0, 0}), onScreen({-1.25, 0, 0}),
                                       steps, 1, isAxisWhite);
    EXPECT_GT(solid, 0.95);
    EXPECT_GT(dashed, 0.3);
    EXPECT_LT(dashed, 0.8);

    ASSERT_TRUE(pressEscapeAndExpectExit());
}
