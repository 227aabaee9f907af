// The orbit ring, its two direction arrows and the rotation arc: the points as built and the whole
// drawing sequence, for rings at several heights.
#include "scene/reference_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/shared/viewer_state.h"
#include "tests/scene/recorded_calls.h"

namespace {

const double ringStep = 6.283185307179586 / 100;

// Point i of a circle in steps of 2 pi / 100, cosine and sine rounded to single precision first.
Vec3 stepPoint(int i, double radius, double z) {
    const double a = i * ringStep;
    return {radius * single(std::cos(a)), radius * single(std::sin(a)), z};
}

// The two barb ends of an arrowhead at tip whose last step was (dx, dy): two steps back, one aside.
Vec3 leftBarb(const Vec3& tip, double dx, double dy, double z) {
    return {tip.x - 2 * dx + dy, tip.y - 2 * dy - dx, z};
}
Vec3 rightBarb(const Vec3& tip, double dx, double dy, double z) {
    return {tip.x - 2 * dx - dy, tip.y - 2 * dy + dx, z};
}

struct Curves {
    std::vector<Vec3> ring, tangent, mirror, arc;
};

Curves expectedCurves(double ringHeight) {
    Curves c;
    c.ring.push_back({1.35, 0.0, ringHeight});
    for (int i = 1; i < 100; ++i) c.ring.push_back(stepPoint(i, 1.35, ringHeight));

    const double dx = c.ring[10].x - c.ring[9].x, dy = c.ring[10].y - c.ring[9].y;
    const Vec3 t0 = {c.ring[10].x, c.ring[10].y, ringHeight};
    const Vec3 t1 = {t0.x + 5 * dx, t0.y + 5 * dy, ringHeight};
    c.tangent = {t0, t1, leftBarb(t1, dx, dy, ringHeight), rightBarb(t1, dx, dy, ringHeight)};
    for (const Vec3& t : c.tangent) c.mirror.push_back({-t.x, -t.y, ringHeight});

    for (int j = 30; j <= 110; ++j) c.arc.push_back(stepPoint(j, 0.3, 2.2));
    const Vec3 tip = c.arc[80];
    const double ax = tip.x - c.arc[79].x, ay = tip.y - c.arc[79].y;
    c.arc.push_back(leftBarb(tip, ax, ay, 2.2));
    c.arc.push_back(tip);
    c.arc.push_back(rightBarb(tip, ax, ay, 2.2));
    return c;
}

std::vector<GlCall> expectedDrawing(const Curves& c) {
    std::vector<GlCall> calls = {colourCall(0.3f, 0.3f, 1.0f), widthCall(2.0f)};
    appendPrimitive(calls, GL_LINE_LOOP, c.ring);
    calls.push_back(colourCall(0.5f, 0.5f, 1.0f));
    calls.push_back(widthCall(1.0f));
    for (const std::vector<Vec3>* arrow : {&c.tangent, &c.mirror}) {
        const std::vector<Vec3>& a = *arrow;
        appendPrimitive(calls, GL_LINE_STRIP, {a[0], a[1], a[2]});
        appendPrimitive(calls, GL_LINES, {a[1], a[3]});
    }
    calls.push_back(colourCall(0.5f, 0.5f, 1.0f));
    appendPrimitive(calls, GL_LINE_STRIP, c.arc);
    return calls;
}

double degreesOf(const Vec3& p) {
    const double d = std::atan2(p.y, p.x) * 180.0 / 3.141592653589793;
    return d < 0 ? d + 360.0 : d;
}

// Positive when the step from a to b turns counter-clockwise about +z, seen from above.
double turnAboutZ(const Vec3& a, const Vec3& b) { return a.x * (b.y - a.y) - a.y * (b.x - a.x); }

void expectSamePoints(const std::vector<Vec3>& expected, const Vec3* actual, const char* name) {
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << name << " " << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << name << " " << i;
        EXPECT_EQ(actual[i].z, expected[i].z) << name << " " << i;
    }
}

class ReferenceCurves : public ::testing::Test {
   protected:
    void TearDown() override { viewerState = ViewerState(); }
};

// Height 0 is the ring of a failed load; the others move the ring and the direction arrows,
// while the arc stays at 2.2 whatever the data.
TEST_F(ReferenceCurves, BuildsAndDrawsEveryCurveAtTheRingHeight) {
    for (double ringHeight : {0.0, 0.4321, -1.05}) {
        SCOPED_TRACE(ringHeight);
        viewerState.ringHeight = ringHeight;
        buildReferenceCurves();
        const Curves expected = expectedCurves(ringHeight);
        expectSamePoints(expected.ring, orbitRing, "orbitRing");
        expectSamePoints(expected.tangent, tangentArrow, "tangentArrow");
        expectSamePoints(expected.mirror, mirrorArrow, "mirrorArrow");
        expectSamePoints(expected.arc, rotationArc, "rotationArc");
        EXPECT_EQ(arcLast, 80);

        glRecorder::clear();
        drawReferenceCurves();
        EXPECT_TRUE(sameCalls(expectedDrawing(expected), glRecorder::calls()));
    }
}

// Literals worked out outside this build, so an optimiser that drops the single-precision rounding
// (in the program or in stepPoint above) cannot make both sides agree.
TEST_F(ReferenceCurves, RingPointsMatchSinglePrecisionLiterals) {
    struct Case {
        int i;
        double x, y;
    };
    const Case cases[] = {
        {1, 1.347336083650589, 0.08476720266044141},
        {9, 1.1398427009582521, 0.7233661830425263},
        {10, 1.0921729534864426, 0.7935100793838501},
        {37, -0.9241386204957963, 0.9841076374053955},
        {99, 1.347336083650589, -0.08476720266044141},
    };
    viewerState.ringHeight = 0.0;
    buildReferenceCurves();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(orbitRing[c.i].x, c.x);
        EXPECT_EQ(orbitRing[c.i].y, c.y);
        EXPECT_EQ(stepPoint(c.i, 1.35, 0.0).x, c.x);
        EXPECT_EQ(stepPoint(c.i, 1.35, 0.0).y, c.y);
    }
}

// The expectation itself draws the intended picture: direction arrows at 36 and 216 degrees, both
// pointing counter-clockwise, and the arc from 108 degrees round to 36.
TEST_F(ReferenceCurves, ExpectedArrowsAndArcPointTheWayOfIncreasingAzimuth) {
    const Curves c = expectedCurves(0.0);
    EXPECT_NEAR(degreesOf(c.tangent[0]), 36.0, 1e-4);
    EXPECT_NEAR(degreesOf(c.mirror[0]), 216.0, 1e-4);
    EXPECT_GT(turnAboutZ(c.tangent[0], c.tangent[1]), 0.0);
    EXPECT_GT(turnAboutZ(c.mirror[0], c.mirror[1]), 0.0);
    EXPECT_NEAR(degreesOf(c.arc[0]), 108.0, 1e-4);
    EXPECT_NEAR(degreesOf(c.arc[80]), 36.0, 1e-4);
    EXPECT_GT(turnAboutZ(c.arc[79], c.arc[80]), 0.0);
}

}  // namespace
