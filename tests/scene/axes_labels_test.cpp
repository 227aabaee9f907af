// The axes' solid and dashed halves, and the letter strokes: where placement puts them, the shapes
// of the letters, and the order, colours and widths in which the placed strokes are drawn.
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

// The strokes of each letter among the placed ones, four points each.
const Vec3* const letterX = letterStrokes;
const Vec3* const letterY = letterStrokes + 4;
const Vec3* const letterZ = letterStrokes + 8;

const Vec3 origin = {0, 0, 0};

void appendLine(std::vector<GlCall>& calls, const Vec3& a, const Vec3& b) {
    appendPrimitive(calls, GL_LINES, {a, b});
}

Vec3 scaled(const Vec3& v, double f) { return {v.x * f, v.y * f, v.z * f}; }
Vec3 sum(const Vec3& a, const Vec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }

// Each axis reaches 2 each way along its unit vector; the barbs of its arrowhead end 0.2 back
// from the tip and 0.02 to either side, in the plane of the axis and the given side direction.
TEST(Axes, SolidPositiveHalvesWithBarbsThenDashedNegativeHalves) {
    struct Direction {
        Vec3 along, aside;
    };
    const Direction directions[] = {
        {{1, 0, 0}, {0, 1, 0}}, {{0, 1, 0}, {1, 0, 0}}, {{0, 0, 1}, {1, 0, 0}}};
    std::vector<GlCall> expected = {colourCall(1, 1, 1), widthCall(1)};
    for (const Direction& d : directions) {
        const Vec3 tip = scaled(d.along, 2.0);
        const Vec3 back = scaled(d.along, 1.8);
        appendLine(expected, tip, origin);
        appendLine(expected, tip, sum(back, scaled(d.aside, 0.02)));
        appendLine(expected, tip, sum(back, scaled(d.aside, -0.02)));
    }
    expected.push_back(glCall("glEnable", {GL_LINE_STIPPLE}));
    expected.push_back(glCall("glLineStipple", {1, 0x00FF}));
    for (const Direction& d : directions) appendLine(expected, scaled(d.along, -2.0), origin);
    expected.push_back(glCall("glDisable", {GL_LINE_STIPPLE}));

    glRecorder::clear();
    drawAxes();
    EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
}

// The drawing takes exactly the placed strokes: omega as one strip, the letters as segments (X
// two crossing strokes, Y three from its fork, Z three in a row), the two Bs as loops and the
// subscript as a strip, with their colours and widths.
TEST(Labels, DrawsThePlacedStrokesWithTheirColoursAndWidths) {
    std::vector<GlCall> expected = {widthCall(3), colourCall(0.7f, 0.7f, 1.0f)};
    appendPrimitive(expected, GL_LINE_STRIP,
                    std::vector<Vec3>(omegaStroke, omegaStroke + omegaPoints));
    expected.push_back(colourCall(0.7f, 0.7f, 0.7f));
    appendLine(expected, letterX[0], letterX[1]);
    appendLine(expected, letterX[2], letterX[3]);
    appendLine(expected, letterY[1], letterY[0]);
    appendLine(expected, letterY[1], letterY[2]);
    appendLine(expected, letterY[1], letterY[3]);
    appendLine(expected, letterZ[0], letterZ[1]);
    appendLine(expected, letterZ[1], letterZ[2]);
    appendLine(expected, letterZ[2], letterZ[3]);
    expected.push_back(colourCall(0.5f, 0.5f, 1.0f));
    appendPrimitive(expected, GL_LINE_LOOP, std::vector<Vec3>(bStroke, bStroke + bPoints));
    appendPrimitive(expected, GL_LINE_LOOP, std::vector<Vec3>(bCopy, bCopy + bPoints));
    appendPrimitive(expected, GL_LINE_STRIP,
                    std::vector<Vec3>(subscriptStroke, subscriptStroke + subscriptPoints));
    expected.push_back(widthCall(1));

    glRecorder::clear();
    drawLabels();
    EXPECT_TRUE(sameCalls(expected, glRecorder::calls()));
}

// The letters read as letters: X's strokes cross at their middles, Y's three strokes leave one
// fork with the stem going down, Z's top and bottom are level with its diagonal between them.
TEST(Labels, LettersHaveTheirShapes) {
    auto middle = [](const Vec3& a, const Vec3& b) { return scaled(sum(a, b), 0.5); };
    const Vec3 m1 = middle(letterX[0], letterX[1]), m2 = middle(letterX[2], letterX[3]);
    EXPECT_NEAR(m1.x, m2.x, 1e-12);
    EXPECT_NEAR(m1.z, m2.z, 1e-12);
    EXPECT_NE(letterX[0].z, letterX[1].z);
    EXPECT_NE(letterX[2].z, letterX[3].z);
    EXPECT_GT(letterY[0].z, letterY[1].z);  // the arms rise from the fork
    EXPECT_GT(letterY[2].z, letterY[1].z);
    EXPECT_LT(letterY[3].z, letterY[1].z);  // the stem falls from it
    EXPECT_EQ(letterY[3].x, letterY[1].x);
    EXPECT_EQ(letterZ[0].z, letterZ[1].z);  // the top
    EXPECT_EQ(letterZ[2].z, letterZ[3].z);  // the bottom
    EXPECT_GT(letterZ[1].z, letterZ[2].z);
    EXPECT_GT(letterZ[1].x, letterZ[2].x);  // the diagonal runs back from the top's right end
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
