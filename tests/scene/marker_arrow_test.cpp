// The rate arrow's mesh and call sequence for each sign of the rate value, the near-zero cut-off,
// the full-scale length, and the marker's transform and sphere.
#include "scene/marker_arrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/shared/viewer_state.h"
#include "tests/scene/recorded_calls.h"

namespace {

const double segmentStep = 6.283185307179586 / 24;

// Rim point i of a circle of the given radius: cosine and sine rounded to single precision first.
Vec3 rimPoint(int i, double radius, double z) {
    if (i == 0) return {radius, 0.0, z};
    const double a = i * segmentStep;
    return {radius * single(std::cos(a)), radius * single(std::sin(a)), z};
}

// Outward normal of side face i, halfway between rim points i - 1 and i.
Vec3 faceNormal(int i) {
    const double a = -segmentStep / 2 + i * segmentStep;
    return {single(std::cos(a)), single(std::sin(a)), 0.0};
}

void appendPolygon(std::vector<GlCall>& calls, const Vec3& normal,
                   const std::vector<Vec3>& points) {
    calls.push_back(beginCall(GL_POLYGON));
    calls.push_back(normalCall(normal));
    for (const Vec3& p : points) calls.push_back(vertexCall(p));
    calls.push_back(glCall("glEnd"));
}

// A cap: rim points 23 down to 0, then point 0 again, normal +z whichever way the arrow points.
void appendCap(std::vector<GlCall>& calls, double radius, double z) {
    std::vector<Vec3> points;
    for (int i = 23; i >= 0; --i) points.push_back(rimPoint(i, radius, z));
    points.push_back(rimPoint(0, radius, z));
    appendPolygon(calls, {0.0, 0.0, 1.0}, points);
}

std::vector<GlCall> expectedArrow(double value, double scale, bool upward) {
    const double length = value * scale;
    const double top = 0.5 * length;
    const double coneHeight = std::fabs(0.2 * length);
    const float flip = upward ? 0.0f : 180.0f;
    std::vector<GlCall> calls = {
        colourCall(0.0f, 0.0f, 1.0f),
        glCall("glTranslatef", {0.0, 0.0, single(top)}),
        glCall("glRotatef", {flip, 1.0, 0.0, 0.0}),
        glCall("glutSolidCone", {0.045, coneHeight, 24, 24}),
        glCall("glRotatef", {-flip, 1.0, 0.0, 0.0}),
        glCall("glTranslatef", {0.0, 0.0, single(-top)}),
    };
    for (int i = 0; i < 24; ++i) {
        const int p = i == 0 ? 23 : i - 1;
        const Vec3 bottomP = rimPoint(p, 0.04, 0.0), bottomI = rimPoint(i, 0.04, 0.0);
        const Vec3 topP = rimPoint(p, 0.04, top), topI = rimPoint(i, 0.04, top);
        if (upward) {
            appendPolygon(calls, faceNormal(i), {bottomP, bottomI, topI, topP});
        } else {
            appendPolygon(calls, faceNormal(i), {topP, topI, bottomI, bottomP});
        }
    }
    appendCap(calls, 0.04, 0.0);
    appendCap(calls, 0.045, top);
    return calls;
}

class RateArrow : public ::testing::Test {
   protected:
    void SetUp() override {
        buildArrowMesh();
        glRecorder::clear();
    }
    void TearDown() override { viewerState = ViewerState(); }
};

// The mesh as built, before any drawing has touched the top rims.
TEST_F(RateArrow, MeshHoldsRoundedRimPointsAndFaceNormals) {
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        const Vec3 bottom = rimPoint(i, 0.04, 0.0), cone = rimPoint(i, 0.045, 0.0);
        const Vec3 normal = faceNormal(i);
        EXPECT_EQ(shaftBottom[i].x, bottom.x);
        EXPECT_EQ(shaftBottom[i].y, bottom.y);
        EXPECT_EQ(shaftBottom[i].z, 0.0);
        EXPECT_EQ(shaftTop[i].x, bottom.x);
        EXPECT_EQ(shaftTop[i].y, bottom.y);
        EXPECT_EQ(coneBase[i].x, cone.x);
        EXPECT_EQ(coneBase[i].y, cone.y);
        EXPECT_EQ(sideNormals[i].x, normal.x);
        EXPECT_EQ(sideNormals[i].y, normal.y);
        EXPECT_EQ(sideNormals[i].z, 0.0);
    }
}

// Literals worked out outside this build, so an optimiser that drops the single-precision rounding
// here (in the program or in rimPoint/faceNormal above) cannot make both sides agree.
TEST_F(RateArrow, SideNormalsMatchSinglePrecisionLiterals) {
    struct Case {
        int i;
        double x, y;
    };
    const Case cases[] = {
        {0, 0.9914448857307434, -0.13052618503570557},
        {5, 0.3826834261417389, 0.9238795042037964},
        {12, -0.9914448857307434, 0.13052618503570557},
        {23, 0.9238795042037964, -0.3826834261417389},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.i);
        EXPECT_EQ(sideNormals[c.i].x, c.x);
        EXPECT_EQ(sideNormals[c.i].y, c.y);
        EXPECT_EQ(faceNormal(c.i).x, c.x);
        EXPECT_EQ(faceNormal(c.i).y, c.y);
    }
}

// The sign decides the cone's flip and the side faces' winding; the caps keep the +z normal.
// 1e-6 itself counts as nonzero, and its scaled length 8e-7 shows the cut-off is on the value.
TEST_F(RateArrow, DrawsTheWholeArrowForEachSign) {
    struct Case {
        double value;
        bool upward;
    };
    const Case cases[] = {{1.5, true}, {-1.5, false}, {1e-6, true}, {-1e-6, false}};
    const double scale = 0.8;
    viewerState.arrowScale = scale;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        glRecorder::clear();
        drawRateArrow(c.value);
        EXPECT_TRUE(sameCalls(expectedArrow(c.value, scale, c.upward), glRecorder::calls()));
    }
}

// Near-zero values draw nothing, yet the top rims still move to h; the large scale makes h far
// from zero, so the cut-off cannot be on the scaled length.
TEST_F(RateArrow, NearZeroValueDrawsNothingButMovesTheTopRims) {
    const double scale = 1e6;
    viewerState.arrowScale = scale;
    for (double value : {0.0, 9.9e-7, -9.9e-7}) {
        SCOPED_TRACE(value);
        drawRateArrow(0.5);  // leaves the rims at another height first
        glRecorder::clear();
        drawRateArrow(value);
        EXPECT_TRUE(glRecorder::calls().empty());
        const double top = 0.5 * value * scale;
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(shaftTop[i].z, top) << "shaftTop " << i;
            EXPECT_EQ(coneBase[i].z, top) << "coneBase " << i;
        }
    }
}

// The largest difference m, scaled by 2.5 / m, gives a shaft of 1.25 and a cone of 0.5.
TEST_F(RateArrow, FullScaleValueGivesShaftOneAndAQuarterAndConeHalf) {
    const double m = 0.37;
    viewerState.arrowScale = 2.5 / m;
    for (double value : {m, -m}) {
        SCOPED_TRACE(value);
        glRecorder::clear();
        drawRateArrow(value);
        const double top = value > 0 ? 1.25 : -1.25;
        const auto cones = glRecorder::callsNamed("glutSolidCone");
        ASSERT_EQ(cones.size(), 1u);
        EXPECT_NEAR(cones[0].args[1], 0.5, 1e-12);
        EXPECT_NEAR(shaftTop[0].z, top, 1e-12);
        EXPECT_NEAR(coneBase[0].z, top, 1e-12);
        const auto moves = glRecorder::callsNamed("glTranslatef");
        ASSERT_EQ(moves.size(), 2u);
        EXPECT_NEAR(moves[0].args[2], top, 1e-6);
    }
}

// ---- Marker ---------------------------------------------------------------------------------

// Rotation then offset, both left on the matrix: the marker pushes and pops nothing itself.
TEST(Marker, RotatesToAzimuthMovesOutAndDrawsRedSphere) {
    struct Case {
        double radius, azimuth, height;
    };
    const Case cases[] = {{1.2, 0.7, -0.3}, {0.0, 0.0, 0.0}, {1.35, -2.0943951023931953, 0.123}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.azimuth);
        viewerState.radius = c.radius;
        viewerState.azimuth = c.azimuth;
        viewerState.height = c.height;
        glRecorder::clear();
        drawMarker();
        const std::vector<GlCall> expected = {
            glCall("glRotatef", {single(c.azimuth * 57.29577951308232), 0.0, 0.0, 1.0}),
            glCall("glTranslatef", {single(c.radius), 0.0, single(c.height)}),
            colourCall(1.0f, 0.0f, 0.0f),
            glCall("glutSolidSphere", {0.1, 12, 12}),
        };
        EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
    }
    viewerState = ViewerState();
}

}  // namespace
