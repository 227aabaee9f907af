// The key table through the keyboard callback: Escape, the four views, stepping the frame table
// with wrap-around, view 4 following the marker, and every other byte ignored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/callbacks.h"
#include "data/frame_table.h"
#include "tests/app/shell_state.h"

namespace {

constexpr double degreesPerRadianValue = 57.29577951308232;
constexpr int frames = 513;

const std::vector<GlCall> oneRedisplay = {glCall("glutPostRedisplay")};

struct ViewAngles {
    double x, y, z;
};
// Views 1 to 3; view 4 is (-90, 0, azimuth in degrees).
const ViewAngles fixedViews[3] = {{-60.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, {-90.0, 0.0, 0.0}};

void press(unsigned char key) { keyboard(key, 17, 23); }

// A loaded frame table of known values, distinct in every row and every column, so that a wrong
// row or a swapped column shows.
class KeyboardTest : public ShellTest {
   protected:
    void SetUp() override {
        ShellTest::SetUp();
        for (int f = 0; f < frames; ++f) {
            radius[f] = 10.0 + f;
            azimuth[f] = 0.01 * f + 0.005;
            rateValue[f] = -1000.0 - f;
            height[f] = 0.5 + 0.25 * f;
        }
        frameRadius = radius;
        frameAzimuth = azimuth;
        frameRateValue = rateValue;
        frameHeight = height;
        framesLoaded = true;
    }

    void TearDown() override {
        frameRadius = frameAzimuth = frameRateValue = frameHeight = nullptr;
        ShellTest::TearDown();
    }

    // The state with the current frame replaced by row f of the table.
    ViewerState showing(ViewerState s, int f) const {
        s.frameIndex = f;
        s.radius = radius[f];
        s.azimuth = azimuth[f];
        s.rateValue = rateValue[f];
        s.height = height[f];
        return s;
    }

    double radius[frames];
    double azimuth[frames];
    double rateValue[frames];
    double height[frames];
};

// ---- Escape ---------------------------------------------------------------------------------

TEST_F(KeyboardTest, EscapeEndsTheProcessWithStatusZero) {
    EXPECT_EXIT(press(27), ::testing::ExitedWithCode(0), "");
}

// ---- Views ----------------------------------------------------------------------------------

TEST_F(KeyboardTest, ViewKeysSetTheViewTableAnglesAndRequestOneRedisplay) {
    const ViewerState start = distinctiveViewerState();
    const struct {
        unsigned char key;
        int view;
        ViewAngles angles;
    } cases[] = {
        {'1', 1, {-60.0, -10.0, 0.0}},
        {'2', 2, {0.0, 0.0, 0.0}},
        {'3', 3, {-90.0, 0.0, 0.0}},
        {'4', 4, {-90.0, 0.0, start.azimuth * degreesPerRadianValue}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string("key ") + static_cast<char>(c.key));
        viewerState = start;
        glRecorder::clear();
        press(c.key);
        ViewerState expected = start;  // the frame stays where it was
        expected.viewNumber = c.view;
        expected.viewRotX = c.angles.x;
        expected.viewRotY = c.angles.y;
        expected.viewRotZ = c.angles.z;
        EXPECT_EQ(viewerState, expected);
        EXPECT_EQ(glRecorder::calls(), oneRedisplay);
    }
}

TEST_F(KeyboardTest, PressingFourAgainChangesNothing) {
    viewerState = distinctiveViewerState();
    press('4');
    const ViewerState afterFirst = viewerState;
    press('4');
    EXPECT_EQ(viewerState, afterFirst);
}

// ---- Frames ---------------------------------------------------------------------------------

struct StepCase {
    int from;
    unsigned char key;
    int to;
};

const StepCase stepCases[] = {
    {0, 'y', 1},      // the first "y" after start-up
    {0, 'Y', 1},      // upper case alike
    {255, 'y', 256},  // mid-table
    {511, 'y', 512},  // onto the last frame
    {512, 'y', 0},    // wrap forward
    {512, 'Y', 0},    // upper case alike
    {0, 'n', 512},    // the first "n" after start-up: wrap back
    {0, 'N', 512},    // upper case alike
    {1, 'n', 0},      // back onto frame 0, whose own row is then shown
    {256, 'N', 255},  // mid-table
};

TEST_F(KeyboardTest, FrameKeysStepWithWrapAndLeaveViewsOneToThreeAlone) {
    for (int view = 1; view <= 3; ++view) {
        for (const StepCase& c : stepCases) {
            SCOPED_TRACE("view " + std::to_string(view) + ", frame " + std::to_string(c.from) +
                         ", key " + static_cast<char>(c.key));
            // The start-up frame: radius 1, azimuth 0, height 0, first difference as rate.
            ViewerState start;
            start.viewNumber = view;
            start.viewRotX = fixedViews[view - 1].x;
            start.viewRotY = fixedViews[view - 1].y;
            start.viewRotZ = fixedViews[view - 1].z;
            start.frameIndex = c.from;
            start.radius = 1.0;
            start.rateValue = 0.375;
            start.arrowScale = 3.0;
            start.ringHeight = 0.25;
            viewerState = start;
            glRecorder::clear();
            press(c.key);
            EXPECT_EQ(viewerState, showing(start, c.to));
            EXPECT_EQ(glRecorder::calls(), oneRedisplay);
        }
    }
}

TEST_F(KeyboardTest, InViewFourEveryStepTurnsTheViewToTheNewAzimuth) {
    viewerState = distinctiveViewerState();
    viewerState.frameIndex = 510;
    press('4');
    const struct {
        unsigned char key;
        int frame;
    } steps[] = {{'y', 511}, {'y', 512}, {'Y', 0}, {'y', 1}, {'n', 0}, {'N', 512}, {'n', 511}};
    for (const auto& step : steps) {
        SCOPED_TRACE("to frame " + std::to_string(step.frame));
        ViewerState expected = showing(viewerState, step.frame);
        expected.viewRotZ = azimuth[step.frame] * degreesPerRadianValue;
        glRecorder::clear();
        press(step.key);
        EXPECT_EQ(viewerState, expected);
        EXPECT_EQ(viewerState.viewNumber, 4);
        EXPECT_EQ(viewerState.viewRotX, -90.0);
        EXPECT_EQ(viewerState.viewRotY, 0.0);
        EXPECT_EQ(glRecorder::calls(), oneRedisplay);
    }
}

// After a failed load the table holds nothing to show: the frame keys do nothing at all, the view
// keys still work. The columns stay filled here, so a step that happened anyway shows in the state.
TEST_F(KeyboardTest, AfterAFailedLoadOnlyTheViewKeysWork) {
    framesLoaded = false;
    const ViewerState start = distinctiveViewerState();
    viewerState = start;
    for (unsigned char key : {'y', 'Y', 'n', 'N'}) {
        SCOPED_TRACE(std::string("key ") + static_cast<char>(key));
        glRecorder::clear();
        press(key);
        EXPECT_EQ(viewerState, start);
        EXPECT_TRUE(glRecorder::calls().empty());
    }

    glRecorder::clear();
    press('4');
    ViewerState expected = start;
    expected.viewNumber = 4;
    expected.viewRotX = -90.0;
    expected.viewRotY = 0.0;
    expected.viewRotZ = start.azimuth * degreesPerRadianValue;
    EXPECT_EQ(viewerState, expected);
    EXPECT_EQ(glRecorder::calls(), oneRedisplay);

    glRecorder::clear();
    press('2');
    expected.viewNumber = 2;
    expected.viewRotX = expected.viewRotY = expected.viewRotZ = 0.0;
    EXPECT_EQ(viewerState, expected);
    EXPECT_EQ(glRecorder::calls(), oneRedisplay);
}

// ---- Every byte -----------------------------------------------------------------------------

// The keys the viewer's users are given, apart from Escape (which ends the process, above): 1 to 4
// select a view, y and n in either case step the frame. Each of them asks for one redisplay; any
// other byte is not the viewer's and must change nothing and ask for nothing.
const std::string actingKeys = "1234yYnN";

TEST_F(KeyboardTest, OnlyTheGivenKeysActAndEveryOtherByteChangesNothing) {
    const ViewerState start = distinctiveViewerState();
    for (int key = 0; key < 256; ++key) {
        if (key == 27) continue;  // Escape
        SCOPED_TRACE("byte " + std::to_string(key));
        viewerState = start;
        glRecorder::clear();
        press(static_cast<unsigned char>(key));
        if (actingKeys.find(static_cast<char>(key)) != std::string::npos) {
            EXPECT_EQ(glRecorder::calls(), oneRedisplay) << "a key of the viewer did nothing";
        } else {
            EXPECT_EQ(viewerState, start);
            EXPECT_TRUE(glRecorder::calls().empty());
        }
        EXPECT_EQ(frameCount, frames);
        EXPECT_TRUE(framesLoaded);
    }
}

}  // namespace
