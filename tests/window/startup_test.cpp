// Start-up of the real viewer: the full-screen window, the black background, the console message,
// and the marker and rate arrow where the start-up frame and the projection put them.
#include <string>

#include "display_test.h"
#include "pixel_checks.h"
#include "sample_rows.h"
#include "scene_projection.h"
#include "window_environment.h"

// Pixels. The marker is about 26 pixels across; its centroid lands within half a pixel.
constexpr double centroidTolerance = 1.0;
constexpr int lineSearchRadius = 3;  // pixels around a projected point of a thin line
constexpr int cornerSize = 16;

class StartupTest : public DisplayTest {};

static ScreenPoint onScreen(const WorldPoint& p) {
    return projectToScreen(p, view1, screenWidth, screenHeight);
}

TEST_F(StartupTest, WithoutDataFileOpensFullScreenWithMarkerAtOriginAndReportsTheFile) {
    ASSERT_TRUE(startViewer(false));

    const WindowPlace window = run().place(testConnection());
    EXPECT_NE(window.window, 0UL) << "no mapped window of the viewer";
    EXPECT_EQ(window.x, 0);
    EXPECT_EQ(window.y, 0);
    EXPECT_EQ(window.width, screenWidth);
    EXPECT_EQ(window.height, screenHeight);

    const int corners[4][2] = {{0, 0},
                               {screenWidth - cornerSize, 0},
                               {0, screenHeight - cornerSize},
                               {screenWidth - cornerSize, screenHeight - cornerSize}};
    for (const auto& corner : corners) {
        int lit = 0;
        for (int y = corner[1]; y < corner[1] + cornerSize; ++y) {
            for (int x = corner[0]; x < corner[0] + cornerSize; ++x) {
                if (!isBackground(screen().at(x, y))) ++lit;
            }
        }
        EXPECT_EQ(lit, 0) << "corner at " << corner[0] << ", " << corner[1];
    }

    const Centroid marker = centroidOf(screen(), isMarkerRed);
    const ScreenPoint origin = onScreen({0, 0, 0});
    ASSERT_GT(marker.count, 100);
    EXPECT_NEAR(marker.x, origin.x, centroidTolerance);
    EXPECT_NEAR(marker.y, origin.y, centroidTolerance);
    // The rate value stays 0 without data, so no arrow is drawn.
    EXPECT_EQ(countOf(screen(), isArrowBlue), 0);

    ASSERT_TRUE(pressEscapeAndExpectExit());
    EXPECT_EQ(run().standardOutput(), "!!!  missing input file !!! \n");
}

TEST_F(StartupTest, WithSampleFileShowsStartFrameAndRateArrowQuietly) {
    SampleRows rows;
    ASSERT_TRUE(readSampleRows(SAMPLE_DATA_PATH, &rows));
    ASSERT_TRUE(startViewer(true));

    // The start-up frame: radius 1, azimuth 0, height 0.
    const Centroid marker = centroidOf(screen(), isMarkerRed);
    const ScreenPoint expected = onScreen({1, 0, 0});
    ASSERT_GT(marker.count, 100);
    EXPECT_NEAR(marker.x, expected.x, centroidTolerance);
    EXPECT_NEAR(marker.y, expected.y, centroidTolerance);

    // Shaft from 0 to half the scaled length, cone to seven tenths; nothing of it beyond.
    const double length = startRateArrowLength(rows);
    for (double share : {0.1, 0.25, 0.4, 0.55, 0.65}) {
        EXPECT_TRUE(
            foundNear(screen(), onScreen({0, 0, share * length}), lineSearchRadius, isArrowBlue))
            << "no arrow at z = " << share * length;
    }
    for (double beyond : {0.12, 0.25}) {
        const double z = 0.7 * length + beyond;
        EXPECT_FALSE(foundNear(screen(), onScreen({0, 0, z}), lineSearchRadius, isArrowBlue))
            << "arrow reaches z = " << z;
    }

    ASSERT_TRUE(pressEscapeAndExpectExit());
    EXPECT_EQ(run().standardOutput(), "");
}
