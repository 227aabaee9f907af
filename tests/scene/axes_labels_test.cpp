// The axes' solid and dashed halves, and the letter strokes: where placement puts them and the
// order, colours and widths in which they are drawn.
#include "scene/axes_labels.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "tests/scene/recorded_calls.h"

namespace {

// placeLabels moves the process-wide strokes in place and a second run would move them again, so
// it runs exactly once per test process, before the first test, whichever tests are selected.
class PlacedLabels : public ::testing::Environment {
    void SetUp() override { placeLabels(); }
};
::testing::Environment* const placedLabels = ::testing::AddGlobalTestEnvironment(new PlacedLabels);

const Vec3 origin = {0, 0, 0};

// The strokes as built in, in the plane y = 0.
const std::vector<Vec3> builtOmega = {
    {-0.09, 0, 0.1}, {-0.1, 0, 0.08}, {-0.1, 0, 0.02}, {-0.08, 0, 0}, {-0.02, 0, 0},
    {0, 0, 0.02},    {0, 0, 0.06},    {0, 0, 0.02},    {0.02, 0, 0},  {0.08, 0, 0},
    {0.1, 0, 0.02},  {0.1, 0, 0.08},  {0.085, 0, 0.1}};
const std::vector<Vec3> builtX = {{-0.05, 0, 0.1}, {0.05, 0, 0}, {-0.05, 0, 0}, {0.05, 0, 0.1}};
const std::vector<Vec3> builtY = {{-0.05, 0, 0.1}, {0, 0, 0}, {0.05, 0, 0.1}, {0, 0, -0.06}};
const std::vector<Vec3> builtZ = {{-0.05, 0, 0.1}, {0.05, 0, 0.1}, {-0.05, 0, 0}, {0.05, 0, 0}};
const std::vector<Vec3> builtB = {{0, 0, 0},       {0, 0, 0.2},     {0.14, 0, 0.2}, {0.16, 0, 0.18},
                                  {0.16, 0, 0.16}, {0.14, 0, 0.12}, {0, 0, 0.12},   {0.14, 0, 0.12},
                                  {0.16, 0, 0.1},  {0.16, 0, 0.02}, {0.14, 0, 0}};
const std::vector<Vec3> builtSubscript = {{0.23, 0, 0.03}, {0.18, 0, 0.03},  {0.18, 0, 0},
                                          {0.23, 0, 0},    {0.23, 0, -0.04}, {0.18, 0, -0.04}};

std::vector<Vec3> shifted(const std::vector<Vec3>& points, const Vec3& by) {
    std::vector<Vec3> out;
    for (const Vec3& p : points) out.push_back({p.x + by.x, p.y + by.y, p.z + by.z});
    return out;
}

void appendLine(std::vector<GlCall>& calls, const Vec3& a, const Vec3& b) {
    appendPrimitive(calls, GL_LINES, {a, b});
}

TEST(Axes, SolidPositiveHalvesWithBarbsThenDashedNegativeHalves) {
    struct AxisPoints {
        Vec3 negative, positive, barb1, barb2;
    };
    const AxisPoints axisTable[] = {
        {{-2, 0, 0}, {2, 0, 0}, {1.8, 0.02, 0}, {1.8, -0.02, 0}},
        {{0, -2, 0}, {0, 2, 0}, {0.02, 1.8, 0}, {-0.02, 1.8, 0}},
        {{0, 0, -2}, {0, 0, 2}, {0.02, 0, 1.8}, {-0.02, 0, 1.8}},
    };
    std::vector<GlCall> expected = {colourCall(1, 1, 1), widthCall(1)};
    for (const AxisPoints& a : axisTable) {
        appendLine(expected, a.positive, origin);
        appendLine(expected, a.positive, a.barb1);
        appendLine(expected, a.positive, a.barb2);
    }
    expected.push_back(glCall("glEnable", {GL_LINE_STIPPLE}));
    expected.push_back(glCall("glLineStipple", {1, 0x00FF}));
    for (const AxisPoints& a : axisTable) appendLine(expected, a.negative, origin);
    expected.push_back(glCall("glDisable", {GL_LINE_STIPPLE}));

    glRecorder::clear();
    drawAxes();
    EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
}

TEST(Labels, DrawsPlacedStrokesWithTheirColoursAndWidths) {
    const std::vector<Vec3> X = shifted(builtX, {2.0, 0, 0.1});
    const std::vector<Vec3> Y = shifted(builtY, {0.1, 2.0, 0});
    const std::vector<Vec3> Z = shifted(builtZ, {-0.15, 0, 1.8});

    std::vector<GlCall> expected = {widthCall(3), colourCall(0.7f, 0.7f, 1.0f)};
    appendPrimitive(expected, GL_LINE_STRIP, shifted(builtOmega, {0, 0, 2.2}));
    expected.push_back(colourCall(0.7f, 0.7f, 0.7f));
    appendLine(expected, X[0], X[1]);
    appendLine(expected, X[2], X[3]);
    appendLine(expected, Y[1], Y[0]);
    appendLine(expected, Y[1], Y[2]);
    appendLine(expected, Y[1], Y[3]);
    appendLine(expected, Z[0], Z[1]);
    appendLine(expected, Z[1], Z[2]);
    appendLine(expected, Z[2], Z[3]);
    expected.push_back(colourCall(0.5f, 0.5f, 1.0f));
    appendPrimitive(expected, GL_LINE_LOOP, shifted(builtB, {1.15, 1.15, 0}));
    // The copy beside the z axis comes from the B as built, not from the one moved to the ring.
    appendPrimitive(expected, GL_LINE_LOOP, shifted(builtB, {0.1, 0, 1.8}));
    appendPrimitive(expected, GL_LINE_STRIP, shifted(builtSubscript, {0.1, 0, 1.8}));
    expected.push_back(widthCall(1));

    glRecorder::clear();
    drawLabels();
    EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
}

// Where each placed stroke ends up, as bounds; a copy of the B taken after its move would sit
// at y = 1.15 and x 1.25 to 1.41.
TEST(Labels, PlacedStrokesLieWhereTheyBelong) {
    struct Extent {
        const char* name;
        const Vec3* points;
        int count;
        double xMin, xMax, yMin, yMax, zMin, zMax;
    };
    const Extent extents[] = {
        {"omega", omegaStroke, omegaPoints, -0.1, 0.1, 0, 0, 2.2, 2.3},
        {"X", letterStrokes, 4, 1.95, 2.05, 0, 0, 0.1, 0.2},
        {"Y", letterStrokes + 4, 4, 0.05, 0.15, 2.0, 2.0, -0.06, 0.1},
        {"Z", letterStrokes + 8, 4, -0.2, -0.1, 0, 0, 1.8, 1.9},
        {"B at the ring", bStroke, bPoints, 1.15, 1.31, 1.15, 1.15, 0, 0.2},
        {"B beside z", bCopy, bPoints, 0.1, 0.26, 0, 0, 1.8, 2.0},
        {"subscript", subscriptStroke, subscriptPoints, 0.28, 0.33, 0, 0, 1.76, 1.83},
    };
    for (const Extent& e : extents) {
        SCOPED_TRACE(e.name);
        const Vec3* end = e.points + e.count;
        auto byX = std::minmax_element(e.points, end, [](auto& a, auto& b) { return a.x < b.x; });
        auto byY = std::minmax_element(e.points, end, [](auto& a, auto& b) { return a.y < b.y; });
        auto byZ = std::minmax_element(e.points, end, [](auto& a, auto& b) { return a.z < b.z; });
        EXPECT_NEAR(byX.first->x, e.xMin, 1e-12);
        EXPECT_NEAR(byX.second->x, e.xMax, 1e-12);
        EXPECT_NEAR(byY.first->y, e.yMin, 1e-12);
        EXPECT_NEAR(byY.second->y, e.yMax, 1e-12);
        EXPECT_NEAR(byZ.first->z, e.zMin, 1e-12);
        EXPECT_NEAR(byZ.second->z, e.zMax, 1e-12);
    }
}

}  // namespace
