// The orbit ring, its two direction arrows and the rotation arc: every point on its circle at its
// height and angle, the arrows built from the ring as the rules say, single-precision rounding
// pinned by literals, and the drawing of exactly the built points, for rings at several heights.
#include "scene/reference_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/shared/viewer_state.h"
#include "tests/scene/circle_checks.h"
#include "tests/scene/recorded_calls.h"

namespace {

constexpr double ringStepDegrees = 3.6;  // 360 / 100
constexpr double ringRadius = 1.35;
constexpr double arcRadius = 0.3;
constexpr double arcHeight = 2.2;

// Positive when the step from a to b turns counter-clockwise about +z, seen from above.
double turnAboutZ(const Vec3& a, const Vec3& b) { return a.x * (b.y - a.y) - a.y * (b.x - a.x); }

// The barb end of an arrowhead at tip whose last step was (dx, dy): two steps back, one to the
// side (+1: to the step's right, -1: to its left).
Vec3 barbEnd(const Vec3& tip, double dx, double dy, double side, double z) {
    return {tip.x - 2 * dx + side * dy, tip.y - 2 * dy - side * dx, z};
}

void expectSamePoint(const Vec3& actual, const Vec3& expected, const char* what) {
    EXPECT_EQ(actual.x, expected.x) << what;
    EXPECT_EQ(actual.y, expected.y) << what;
    EXPECT_EQ(actual.z, expected.z) << what;
}

class ReferenceCurves : public ::testing::Test {
   protected:
    void TearDown() override { viewerState = ViewerState(); }
};

// Height 0 is the ring of a failed load; the others move the ring and the direction arrows,
// while the arc stays at 2.2 whatever the data.
TEST_F(ReferenceCurves, EveryPointLiesOnItsCircleAtItsHeight) {
    for (double ringHeight : {0.0, 0.4321, -1.05}) {
        SCOPED_TRACE(ringHeight);
        viewerState.ringHeight = ringHeight;
        buildReferenceCurves();

        // The first point is exact: no rounded direction is needed for angle 0.
        expectSamePoint(orbitRing[0], {ringRadius, 0.0, ringHeight}, "orbitRing 0");
        for (int i = 0; i < ringPoints; ++i) {
            expectOnCircle(orbitRing[i], ringRadius, ringHeight, i * ringStepDegrees, "ring", i);
        }
        // The arc runs from step 30 (108 degrees) round to step 110 (36 degrees).
        EXPECT_EQ(arcLast, 80);
        for (int k = 0; k <= arcLast; ++k) {
            expectOnCircle(rotationArc[k], arcRadius, arcHeight, (30 + k) * ringStepDegrees, "arc",
                           k);
        }
    }
}

// The direction arrow starts at ring point 10 and reaches five ring steps on along the step from
// point 9; its barbs are two steps back from the tip and one aside. The mirror arrow is the same
// turned half a turn about z; the arc's arrowhead is built the same way on its last step.
TEST_F(ReferenceCurves, ArrowheadsFollowTheirLastStep) {
    for (double ringHeight : {0.0, 0.4321}) {
        SCOPED_TRACE(ringHeight);
        viewerState.ringHeight = ringHeight;
        buildReferenceCurves();

        const double dx = orbitRing[10].x - orbitRing[9].x, dy = orbitRing[10].y - orbitRing[9].y;
        const Vec3 tail = {orbitRing[10].x, orbitRing[10].y, ringHeight};
        const Vec3 tip = {tail.x + 5 * dx, tail.y + 5 * dy, ringHeight};
        expectSamePoint(tangentArrow[0], tail, "tangent tail");
        expectSamePoint(tangentArrow[1], tip, "tangent tip");
        expectSamePoint(tangentArrow[2], barbEnd(tip, dx, dy, 1.0, ringHeight), "tangent barb 1");
        expectSamePoint(tangentArrow[3], barbEnd(tip, dx, dy, -1.0, ringHeight), "tangent barb 2");
        for (int k = 0; k < 4; ++k) {
            expectSamePoint(mirrorArrow[k], {-tangentArrow[k].x, -tangentArrow[k].y, ringHeight},
                            "mirror");
        }

        const Vec3 arcTip = rotationArc[arcLast];
        const double ax = arcTip.x - rotationArc[arcLast - 1].x;
        const double ay = arcTip.y - rotationArc[arcLast - 1].y;
        expectSamePoint(rotationArc[arcLast + 1], barbEnd(arcTip, ax, ay, 1.0, arcHeight),
                        "arc barb 1");
        expectSamePoint(rotationArc[arcLast + 2], arcTip, "arc tip again");
        expectSamePoint(rotationArc[arcLast + 3], barbEnd(arcTip, ax, ay, -1.0, arcHeight),
                        "arc barb 2");
    }
}

// The picture the points make: direction arrows at 36 and 216 degrees, both pointing
// counter-clockwise, and the arc ending at 36 degrees on a counter-clockwise step.
TEST_F(ReferenceCurves, ArrowsAndArcPointTheWayOfIncreasingAzimuth) {
    viewerState.ringHeight = 0.0;
    buildReferenceCurves();
    EXPECT_NEAR(degreesOf(tangentArrow[0]), 36.0, 1e-4);
    EXPECT_NEAR(degreesOf(mirrorArrow[0]), 216.0, 1e-4);
    EXPECT_GT(turnAboutZ(tangentArrow[0], tangentArrow[1]), 0.0);
    EXPECT_GT(turnAboutZ(mirrorArrow[0], mirrorArrow[1]), 0.0);
    EXPECT_NEAR(degreesOf(rotationArc[0]), 108.0, 1e-4);
    EXPECT_NEAR(degreesOf(rotationArc[80]), 36.0, 1e-4);
    EXPECT_GT(turnAboutZ(rotationArc[79], rotationArc[80]), 0.0);
}

// Literals worked out outside this build: the directions are rounded to single precision before
// they are scaled, and an optimiser that dropped the rounding would move these in the 8th digit.
TEST_F(ReferenceCurves, PointsMatchSinglePrecisionLiterals) {
    struct Case {
        const Vec3* point;
        const char* name;
        double x, y;
    };
    viewerState.ringHeight = 0.0;
    buildReferenceCurves();
    const Case cases[] = {
        {&orbitRing[1], "ring 1", 1.347336083650589, 0.08476720266044141},
        {&orbitRing[9], "ring 9", 1.1398427009582521, 0.7233661830425263},
        {&orbitRing[10], "ring 10", 1.0921729534864426, 0.7935100793838501},
        {&orbitRing[37], "ring 37", -0.9241386204957963, 0.9841076374053955},
        {&orbitRing[99], "ring 99", 1.347336083650589, -0.08476720266044141},
        {&rotationArc[0], "arc step 30", -0.09270510077476501, 0.2853169620037079},
        {&rotationArc[80], "arc step 110", 0.242705100774765, 0.17633557319641113},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.point->x, c.x);
        EXPECT_EQ(c.point->y, c.y);
    }
}

// The drawing takes exactly the built points: the ring as one loop, each direction arrow as a
// strip out to one barb and a segment to the other, the arc and its arrowhead as one strip.
TEST_F(ReferenceCurves, DrawsTheBuiltPointsInOrder) {
    viewerState.ringHeight = 0.4321;
    buildReferenceCurves();
    std::vector<GlCall> expected = {colourCall(0.3f, 0.3f, 1.0f), widthCall(2.0f)};
    appendPrimitive(expected, GL_LINE_LOOP, std::vector<Vec3>(orbitRing, orbitRing + ringPoints));
    expected.push_back(colourCall(0.5f, 0.5f, 1.0f));
    expected.push_back(widthCall(1.0f));
    for (const Vec3* arrow : {tangentArrow, mirrorArrow}) {
        appendPrimitive(expected, GL_LINE_STRIP, {arrow[0], arrow[1], arrow[2]});
        appendPrimitive(expected, GL_LINES, {arrow[1], arrow[3]});
    }
    expected.push_back(colourCall(0.5f, 0.5f, 1.0f));
    appendPrimitive(expected, GL_LINE_STRIP,
                    std::vector<Vec3>(rotationArc, rotationArc + arcPoints + 3));

    glRecorder::clear();
    drawReferenceCurves();
    EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
}

}  // namespace
