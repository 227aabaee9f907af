// The reshape and display callbacks, call by call on the recording stand-in: the projection and
// the light, the view rotations, and the fixed drawing order of the scene's stages.
#include "app/callbacks.h"

#include <GL/gl.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "scene/axes_labels.h"
#include "scene/marker_arrow.h"
#include "scene/reference_curves.h"
#include "tests/app/shell_state.h"

namespace {

GlCall rotation(double angle, double x, double y, double z) {
    return glCall("glRotatef", {static_cast<float>(angle), x, y, z});
}

// ---- Reshape --------------------------------------------------------------------------------

struct ReshapeCase {
    int w, h;                         // as GLUT reports them
    int viewW, viewH;                 // the viewport
    double left, right, bottom, top;  // near and far are always -3 and 3
};

// The odd size: 3.0 * 6 / 5 and 3.0 * (6 / 5.0) are different doubles, so only "times 3, then
// divide" gives the expected extent (integer division would give 3).
static_assert(3.0 * 6 / 5 != 3.0 * (6 / 5.0), "the odd size must tell the two orders apart");

const ReshapeCase reshapeCases[] = {
    {500, 500, 500, 500, -3.0, 3.0, -3.0, 3.0},                              // square: tall branch
    {800, 400, 800, 400, -6.0, 6.0, -3.0, 3.0},                              // 2:1
    {400, 800, 400, 800, -3.0, 3.0, -6.0, 6.0},                              // 1:2
    {640, 0, 640, 1, -3.0 * 640 / 1, 3.0 * 640 / 1, -3.0, 3.0},              // height 0 as 1
    {0, 480, 1, 480, -3.0, 3.0, -3.0 * 480 / 1, 3.0 * 480 / 1},              // width 0 as 1
    {0, 0, 1, 1, -3.0, 3.0, -3.0, 3.0},                                      // both 0: 1 x 1
    {5, 6, 5, 6, -3.0, 3.0, -3.0 * 6 / 5, 3.0 * 6 / 5},                      // odd, tall
    {6, 5, 6, 5, -3.0 * 6 / 5, 3.0 * 6 / 5, -3.0, 3.0},                      // odd, wide
    {1366, 768, 1366, 768, -3.0 * 1366 / 768, 3.0 * 1366 / 768, -3.0, 3.0},  // a full screen
};

class ReshapeTest : public ShellTest {};

TEST_F(ReshapeTest, SetsViewportProjectionAndThenTheLightUnderTheIdentity) {
    for (const ReshapeCase& c : reshapeCases) {
        SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
        glRecorder::clear();
        reshape(c.w, c.h);
        const std::vector<GlCall> expected = {
            glCall("glViewport",
                   {0, 0, static_cast<double>(c.viewW), static_cast<double>(c.viewH)}),
            glCall("glMatrixMode", {GL_PROJECTION}),
            glCall("glLoadIdentity"),
            glCall("glOrtho", {c.left, c.right, c.bottom, c.top, -3.0, 3.0}),
            glCall("glMatrixMode", {GL_MODELVIEW}),
            glCall("glLoadIdentity"),
            glCall("glLightfv", {GL_LIGHT0, GL_POSITION, -50.0, 50.0, 100.0, 1.0}),
        };
        EXPECT_EQ(glRecorder::calls(), expected);
    }
}

// ---- Display --------------------------------------------------------------------------------

// Index of the first place where `run` occurs as consecutive calls, or -1.
int findRun(const std::vector<GlCall>& calls, const std::vector<GlCall>& run) {
    for (size_t i = 0; i + run.size() <= calls.size(); ++i) {
        bool match = true;
        for (size_t k = 0; k < run.size() && match; ++k) match = calls[i + k] == run[k];
        if (match) return static_cast<int>(i);
    }
    return -1;
}

int countNamed(const std::string& name) {
    return static_cast<int>(glRecorder::callsNamed(name).size());
}

// The first calls by which each stage is recognised.
const std::vector<GlCall> axesStart = {glCall("glColor3f", {1, 1, 1}), glCall("glLineWidth", {1})};
const std::vector<GlCall> curvesStart = {glCall("glColor3f", {0.3f, 0.3f, 1.0f}),
                                         glCall("glLineWidth", {2})};
const std::vector<GlCall> labelsStart = {glCall("glLineWidth", {3})};
const std::vector<GlCall> arrowStart = {glCall("glColor3f", {0, 0, 1})};
const std::vector<GlCall> markerStart = {glCall("glColor3f", {1, 0, 0}),
                                         glCall("glutSolidSphere", {0.1, 12, 12})};

class DisplayTest : public ShellTest {
   protected:
    // The stages draw from the built geometry; placeLabels may run only once per process.
    static void SetUpTestSuite() {
        static const bool built = [] {
            buildReferenceCurves();
            buildArrowMesh();
            placeLabels();
            return true;
        }();
        (void)built;
    }

    void SetUp() override {
        ShellTest::SetUp();
        viewerState.arrowScale = 2.0;
        viewerState.rateValue = 0.4;
        viewerState.radius = 1.0;
    }
};

struct RotationCase {
    const char* name;
    double x, y, z;  // view angles, degrees
    std::vector<GlCall> rotations;
};

TEST_F(DisplayTest, RotatesOnlyByAnglesThatAreNotNearZeroInTheOrderXYMinusZ) {
    const RotationCase cases[] = {
        {"view 1", -60.0, -10.0, 0.0, {rotation(-60, 1, 0, 0), rotation(-10, 0, 1, 0)}},
        {"view 2", 0.0, 0.0, 0.0, {}},
        {"view 3", -90.0, 0.0, 0.0, {rotation(-90, 1, 0, 0)}},
        {"all below 1e-6", 9.99e-7, -9.99e-7, 5e-7, {}},
        {"x exactly 1e-6", 1e-6, 0.0, 0.0, {rotation(1e-6, 1, 0, 0)}},
        {"y exactly -1e-6", 0.0, -1e-6, 9.99e-7, {rotation(-1e-6, 0, 1, 0)}},
        {"z about minus z", 0.0, 0.0, 30.0, {rotation(30, 0, 0, -1)}},
        {"all three",
         12.5,
         -20.25,
         123.456,
         {rotation(12.5, 1, 0, 0), rotation(-20.25, 0, 1, 0), rotation(123.456, 0, 0, -1)}},
    };
    for (const RotationCase& c : cases) {
        SCOPED_TRACE(c.name);
        viewerState.viewRotX = c.x;
        viewerState.viewRotY = c.y;
        viewerState.viewRotZ = c.z;
        glRecorder::clear();
        display();
        const std::vector<GlCall>& calls = glRecorder::calls();
        ASSERT_GE(calls.size(), c.rotations.size() + 4);
        EXPECT_EQ(calls[0], glCall("glClear", {GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT}));
        EXPECT_EQ(calls[1], glCall("glPushMatrix"));
        const std::vector<GlCall> rotations(calls.begin() + 2,
                                            calls.begin() + 2 + c.rotations.size());
        EXPECT_EQ(rotations, c.rotations);
        // The axes follow the rotations at once: no other rotation comes in between.
        EXPECT_EQ(findRun(calls, axesStart), static_cast<int>(2 + c.rotations.size()));
    }
}

TEST_F(DisplayTest, DrawsTheStagesInTheirFixedOrderBetweenOnePushAndOnePop) {
    display();
    const std::vector<GlCall>& calls = glRecorder::calls();
    const int axes = findRun(calls, axesStart);
    const int curves = findRun(calls, curvesStart);
    const int labels = findRun(calls, labelsStart);
    const int arrow = findRun(calls, arrowStart);
    const int marker = findRun(calls, markerStart);
    EXPECT_EQ(axes, 4);  // after clear, push and view 1's two rotations
    EXPECT_LT(axes, curves);
    EXPECT_LT(curves, labels);
    EXPECT_LT(labels, arrow);
    EXPECT_LT(arrow, marker);

    EXPECT_EQ(countNamed("glClear"), 1);
    EXPECT_EQ(countNamed("glPushMatrix"), 1);
    EXPECT_EQ(countNamed("glPopMatrix"), 1);
    EXPECT_EQ(countNamed("glutSwapBuffers"), 1);
    // The matrix mode is the one reshape left selected.
    EXPECT_EQ(countNamed("glMatrixMode"), 0);
    ASSERT_GE(calls.size(), 2u);
    // Nothing is drawn after the marker: its sphere, then the pop and the swap.
    EXPECT_EQ(static_cast<size_t>(marker) + 4, calls.size());
    EXPECT_EQ(calls[calls.size() - 2], glCall("glPopMatrix"));
    EXPECT_EQ(calls.back(), glCall("glutSwapBuffers"));
}

TEST_F(DisplayTest, DrawsTheRateArrowForTheCurrentRateValue) {
    const struct {
        double rateValue;
        bool arrowDrawn;
    } cases[] = {{0.4, true}, {-0.4, true}, {0.0, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rateValue);
        viewerState.rateValue = c.rateValue;
        glRecorder::clear();
        display();
        const std::vector<GlCall>& calls = glRecorder::calls();
        EXPECT_EQ(findRun(calls, arrowStart) >= 0, c.arrowDrawn);
        EXPECT_EQ(countNamed("glutSolidCone"), c.arrowDrawn ? 1 : 0);
        EXPECT_GE(findRun(calls, markerStart), 0);
    }
}

}  // namespace
