// The rate arrow's mesh (every rim point on its circle, the rounding pinned by literals), its call
// sequence and outward faces for each sign of the rate value, the near-zero cut-off, the
// full-scale length, and the marker's transform and sphere.
#include "scene/marker_arrow.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "app/shared/viewer_state.h"
#include "tests/scene/circle_checks.h"
#include "tests/scene/recorded_calls.h"

namespace {

constexpr double stepDegrees = 15.0;  // 360 / 24
constexpr double shaftRadius = 0.04;
constexpr double coneRadius = 0.045;

void appendPolygon(std::vector<GlCall>& calls, const Vec3& normal,
                   const std::vector<Vec3>& points) {
    calls.push_back(beginCall(GL_POLYGON));
    calls.push_back(normalCall(normal));
    for (const Vec3& p : points) calls.push_back(vertexCall(p));
    calls.push_back(glCall("glEnd"));
}

// A cap: rim points 23 down to 0, then point 0 again, normal +z whichever way the arrow points.
void appendCap(std::vector<GlCall>& calls, const Vec3* rim) {
    std::vector<Vec3> points;
    for (int i = 23; i >= 0; --i) points.push_back(rim[i]);
    points.push_back(rim[0]);
    appendPolygon(calls, {0.0, 0.0, 1.0}, points);
}

// The calls of one arrow, on the mesh as the drawing leaves it (the top rims at the shaft's top):
// the cone moved to the top and flipped for a negative value, then side face i between rim
// points i - 1 and i wound outwards, then the two caps.
std::vector<GlCall> expectedArrow(double value, double scale, bool upward) {
    const double length = value * scale;
    const double top = 0.5 * length;
    const double coneHeight = std::fabs(0.2 * length);
    const float flip = upward ? 0.0f : 180.0f;
    std::vector<GlCall> calls = {
        colourCall(0.0f, 0.0f, 1.0f),
        glCall("glTranslatef", {0.0, 0.0, single(top)}),
        glCall("glRotatef", {flip, 1.0, 0.0, 0.0}),
        glCall("glutSolidCone", {coneRadius, coneHeight, 24, 24}),
        glCall("glRotatef", {-flip, 1.0, 0.0, 0.0}),
        glCall("glTranslatef", {0.0, 0.0, single(-top)}),
    };
    for (int i = 0; i < 24; ++i) {
        const int p = i == 0 ? 23 : i - 1;
        if (upward) {
            appendPolygon(calls, sideNormals[i],
                          {shaftBottom[p], shaftBottom[i], shaftTop[i], shaftTop[p]});
        } else {
            appendPolygon(calls, sideNormals[i],
                          {shaftTop[p], shaftTop[i], shaftBottom[i], shaftBottom[p]});
        }
    }
    appendCap(calls, shaftBottom);
    appendCap(calls, coneBase);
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

// The mesh as built, before any drawing has touched the top rims: rim point i at 15 i degrees
// on its circle in the plane z = 0, the shaft's top rim over its bottom one, and side normal i
// of unit length halfway between rim points i - 1 and i. Point 0 is exact.
TEST_F(RateArrow, MeshPointsLieOnTheirCirclesAndNormalsBetweenThem) {
    EXPECT_EQ(shaftBottom[0].x, shaftRadius);
    EXPECT_EQ(shaftBottom[0].y, 0.0);
    EXPECT_EQ(coneBase[0].x, coneRadius);
    EXPECT_EQ(coneBase[0].y, 0.0);
    for (int i = 0; i < 24; ++i) {
        SCOPED_TRACE(i);
        expectOnCircle(shaftBottom[i], shaftRadius, 0.0, i * stepDegrees, "shaftBottom", i);
        expectOnCircle(coneBase[i], coneRadius, 0.0, i * stepDegrees, "coneBase", i);
        expectOnCircle(sideNormals[i], 1.0, 0.0, (i - 0.5) * stepDegrees, "sideNormals", i);
        EXPECT_EQ(shaftTop[i].x, shaftBottom[i].x);
        EXPECT_EQ(shaftTop[i].y, shaftBottom[i].y);
        EXPECT_EQ(shaftTop[i].z, 0.0);
    }
}

// Literals worked out outside this build: the directions are rounded to single precision before
// they are scaled, and an optimiser that dropped the rounding would move these in the 8th digit.
TEST_F(RateArrow, MeshMatchesSinglePrecisionLiterals) {
    struct Case {
        const Vec3* point;
        const char* name;
        double x, y;
    };
    const Case cases[] = {
        {&sideNormals[0], "normal 0", 0.9914448857307434, -0.13052618503570557},
        {&sideNormals[5], "normal 5", 0.3826834261417389, 0.9238795042037964},
        {&sideNormals[12], "normal 12", -0.9914448857307434, 0.13052618503570557},
        {&sideNormals[23], "normal 23", 0.9238795042037964, -0.3826834261417389},
        {&shaftBottom[1], "shaft 1", 0.038637032508850096, 0.01035276174545288},
        {&shaftBottom[7], "shaft 7", -0.01035276174545288, 0.038637032508850096},
        {&shaftBottom[23], "shaft 23", 0.038637032508850096, -0.01035276174545288},
        {&coneBase[13], "cone 13", -0.04346666157245636, -0.01164685696363449},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.point->x, c.x);
        EXPECT_EQ(c.point->y, c.y);
    }
}

// The sign decides the cone's flip and the side faces' winding; the caps keep the +z normal.
// 1e-6 itself counts as nonzero, and its scaled length 8e-7 shows the cut-off is on the value.
// The top rims are checked to stand at the shaft's top, over the bottom rim.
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
        const double top = 0.5 * c.value * scale;
        for (int i = 0; i < 24; ++i) {
            EXPECT_EQ(shaftTop[i].z, top) << "shaftTop " << i;
            EXPECT_EQ(coneBase[i].z, top) << "coneBase " << i;
            EXPECT_EQ(shaftTop[i].x, shaftBottom[i].x) << "shaftTop " << i;
            EXPECT_EQ(shaftTop[i].y, shaftBottom[i].y) << "shaftTop " << i;
        }
        EXPECT_TRUE(sameCalls(expectedArrow(c.value, scale, c.upward), glRecorder::calls()));
    }
}

// Side face i faces outwards: its normal points away from the axis through the middle of the face,
// and the face's corners, taken in order, turn about the normal counter-clockwise.
TEST_F(RateArrow, SideFacesAreWoundOutwardsForEitherSign) {
    viewerState.arrowScale = 1.0;
    for (double value : {0.8, -0.8}) {
        SCOPED_TRACE(value);
        glRecorder::clear();
        drawRateArrow(value);
        const std::vector<GlCall>& calls = glRecorder::calls();
        int faces = 0;
        for (size_t k = 0; k + 6 < calls.size(); ++k) {
            if (!(calls[k] == beginCall(GL_POLYGON)) || calls[k + 6].name != "glEnd") continue;
            const std::vector<double>& n = calls[k + 1].args;
            const std::vector<double>& a = calls[k + 2].args;
            const std::vector<double>& b = calls[k + 3].args;
            const std::vector<double>& d = calls[k + 5].args;
            // (b - a) x (d - a) must point along the normal.
            const double u[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
            const double v[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
            const double cross[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2],
                                     u[0] * v[1] - u[1] * v[0]};
            EXPECT_GT(cross[0] * n[0] + cross[1] * n[1] + cross[2] * n[2], 0.0) << "face " << faces;
            ++faces;
        }
        EXPECT_EQ(faces, 24);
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

// arrowTip is where the drawn arrow ends: the shaft's top and the recorded cone's height beyond
// it, the way the cone points; 0 where nothing is drawn; 1.75 long at full scale.
TEST_F(RateArrow, TipIsWhereTheDrawnArrowEnds) {
    const double m = 0.37;
    viewerState.arrowScale = 2.5 / m;
    const struct {
        double value;
        bool drawn;
    } cases[] = {{m, true}, {-m, true}, {0.1, true}, {-1e-6, true}, {9.9e-7, false}, {0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        glRecorder::clear();
        drawRateArrow(c.value);
        const auto cones = glRecorder::callsNamed("glutSolidCone");
        ASSERT_EQ(cones.size(), c.drawn ? 1u : 0u);
        const double drawn =
            c.drawn ? shaftTop[0].z + (c.value > 0 ? 1 : -1) * cones[0].args[1] : 0.0;
        EXPECT_NEAR(arrowTip(c.value), drawn, 1e-12);
    }
    EXPECT_NEAR(arrowTip(m), 1.75, 1e-12);
    EXPECT_NEAR(arrowTip(-m), -1.75, 1e-12);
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
