// The keys on the real viewer, pressed through the X server: frame steps move the marker to the
// frame the sample file gives, stepping wraps through frame 0, the view keys turn the scene, and
// keys the viewer does not use change nothing.
#include <cmath>
#include <string>

#include "display_test.h"
#include "pixel_checks.h"
#include "sample_rows.h"
#include "scene_projection.h"
#include "window_environment.h"

// Pixels. The marker is about 26 pixels across; its centroid lands within half a pixel.
constexpr double centroidTolerance = 1.0;
constexpr int lineSearchRadius = 3;  // pixels around a projected point of a thin line
constexpr double ringRadius = 1.35;
constexpr double radiansPerDegree = 3.141592653589793 / 180.0;

class KeysTest : public SampleDisplayTest {
   protected:
    // The marker must stand where view 1 puts frame `frame` of the table.
    void expectMarkerAtFrame(int frame) {
        const Centroid marker = centroidOf(screen(), isMarkerRed);
        const ScreenPoint expected =
            projectToScreen(framePosition(rows, frame), view1, screenWidth, screenHeight);
        ASSERT_GT(marker.count, 100) << "no marker for frame " << frame;
        EXPECT_NEAR(marker.x, expected.x, centroidTolerance) << "frame " << frame;
        EXPECT_NEAR(marker.y, expected.y, centroidTolerance) << "frame " << frame;
    }
};

TEST_F(KeysTest, NextFrameMovesMarkerToFrameOne) {
    ASSERT_TRUE(startViewer(true));
    ASSERT_TRUE(pressKeyAndWaitForChange("y"));
    expectMarkerAtFrame(1);
    ASSERT_TRUE(pressEscapeAndExpectExit());
}

TEST_F(KeysTest, PreviousThenNextTwiceWrapsThroughFrameZeroToFrameOne) {
    ASSERT_TRUE(startViewer(true));
    ASSERT_TRUE(pressKeyAndWaitForChange("y"));
    const ScreenImage afterOneStep = screen();
    ASSERT_TRUE(pressEscapeAndExpectExit());

    ASSERT_TRUE(startViewer(true));
    ASSERT_TRUE(pressKeyAndWaitForChange("n"));
    expectMarkerAtFrame(512);
    ASSERT_TRUE(pressKeyAndWaitForChange("y"));
    expectMarkerAtFrame(0);
    ASSERT_TRUE(pressKeyAndWaitForChange("y"));
    // The same state as one step from start-up, drawn by the same rasteriser: the same picture.
    EXPECT_EQ(differingPixels(screen(), afterOneStep, 8), 0);
    ASSERT_TRUE(pressEscapeAndExpectExit());
}

TEST_F(KeysTest, UnusedKeysChangeNoPixel) {
    ASSERT_TRUE(startViewer(true));
    for (const char* key : {"x", "7", "0", "space"}) EXPECT_TRUE(pressKeysExpectingNoChange({key}));
    // The viewer still answers: the keys above were received and ignored.
    ASSERT_TRUE(pressKeyAndWaitForChange("y"));
    ASSERT_TRUE(pressEscapeAndExpectExit());
}

TEST_F(KeysTest, ViewKeysTurnTheScene) {
    struct ViewCase {
        const char* key;
        ViewAngles view;
    };
    // Ring points in front of the x axis, so view 3 (edge-on) shows them too.
    const double ringPointDegrees[] = {240.0, 300.0};
    const double z = ringHeight(rows);
    ASSERT_TRUE(startViewer(true));
    for (const ViewCase& c : {ViewCase{"2", view2}, ViewCase{"3", view3}, ViewCase{"1", view1}}) {
        ASSERT_TRUE(pressKeyAndWaitForChange(c.key));
        for (double degrees : ringPointDegrees) {
            const double a = degrees * radiansPerDegree;
            const WorldPoint ringPoint = {ringRadius * std::cos(a), ringRadius * std::sin(a), z};
            EXPECT_TRUE(foundNear(screen(),
                                  projectToScreen(ringPoint, c.view, screenWidth, screenHeight),
                                  lineSearchRadius, isRingBlue))
                << "view " << c.key << ": no ring at " << degrees << " degrees";
        }
        const Centroid marker = centroidOf(screen(), isMarkerRed);
        const ScreenPoint expected = projectToScreen({1, 0, 0}, c.view, screenWidth, screenHeight);
        EXPECT_NEAR(marker.x, expected.x, centroidTolerance) << "view " << c.key;
        EXPECT_NEAR(marker.y, expected.y, centroidTolerance) << "view " << c.key;
    }
    ASSERT_TRUE(pressEscapeAndExpectExit());
}
