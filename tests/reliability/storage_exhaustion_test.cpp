// The viewer on storage that fails each of the loader's eight column requests in turn, with a
// file that would load: the storage message once and nothing else, every column obtained given
// back, the viewer state untouched, and the reference scene with the marker at the origin, the
// ring at height 0, no rate arrow and the frame keys idle, while the view keys still work.
#include <cmath>
#include <map>
#include <sstream>
#include <string>

#include "kit/child.h"
#include "pixel_checks.h"
#include "reliability_test.h"
#include "scene_projection.h"

#ifndef FAILING_STORAGE_VIEWER_PATH
#error "FAILING_STORAGE_VIEWER_PATH must name the viewer built on failing storage"
#endif

namespace {

constexpr int columnRequests = 8;
constexpr int lineSearchRadius = 3;  // pixels around a projected point of a thin line
constexpr double ringRadius = 1.35;
constexpr double radiansPerDegree = 3.141592653589793 / 180.0;

// "name value" lines.
std::map<std::string, double> reportOf(const std::string& text) {
    std::map<std::string, double> values;
    std::istringstream in(text);
    std::string name;
    double value = 0.0;
    while (in >> name >> value) values[name] = value;
    return values;
}

class StorageExhaustionTest : public DisplayTest, public testing::WithParamInterface<int> {};

TEST_P(StorageExhaustionTest, FailedRequestLeavesTheReferenceSceneWithTheFrameKeysIdle) {
    const std::string directory = newFolder("cwd");
    ASSERT_TRUE(writeBytes(directory + "/dat.dat", readFile(SAMPLE_DATA_PATH)));
    const std::string reportPath = run().folder() + "/storage.txt";
    RunOptions options;
    options.command = {FAILING_STORAGE_VIEWER_PATH};
    options.directory = directory;
    options.extraEnv = {"VIEWER_TEST_FAILING_REQUEST=" + std::to_string(GetParam()),
                        "VIEWER_TEST_STORAGE_REPORT=" + reportPath};
    ASSERT_TRUE(start(options, startTimeoutMs));

    // The start-up state: marker at the origin, no arrow, the ring at height 0.
    EXPECT_TRUE(markerNear(screen(), {0, 0, 0}, view1));
    EXPECT_EQ(countOf(screen(), isArrowBlue), 0);
    for (double degrees : {90.0, 150.0, 270.0}) {
        const double a = degrees * radiansPerDegree;
        const WorldPoint ringPoint = {ringRadius * std::cos(a), ringRadius * std::sin(a), 0.0};
        EXPECT_TRUE(foundNear(screen(),
                              projectToScreen(ringPoint, view1, screenWidth, screenHeight),
                              lineSearchRadius, isRingBlue))
            << "no ring at height 0 at " << degrees << " degrees";
    }
    // Frame keys change nothing; the view key after them is drawn with the marker still at the
    // origin.
    EXPECT_TRUE(pressKeysExpectingNoChange({"y", "n", "Y", "N", "y"}));
    std::string error;
    ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", "2"}, &error)) << error;
    ASSERT_TRUE(waitForScreen(inViewFromAbove, keyTimeoutMs, "the view from above"));
    EXPECT_TRUE(markerNear(screen(), {0, 0, 0}, view2));
    ASSERT_TRUE(pressEscapeAndExpectExit(keyTimeoutMs));
    EXPECT_TRUE(printedExactly(run(), storageMessage));

    const std::map<std::string, double> report = reportOf(readFile(reportPath));
    const std::map<std::string, double> expected = {{"requests", columnRequests},
                                                    {"held", 0},
                                                    {"foreign", 0},
                                                    {"framesLoaded", 0},
                                                    {"frameIndex", 0},
                                                    {"rateValue", 0},
                                                    {"radius", 0},
                                                    {"azimuth", 0},
                                                    {"height", 0},
                                                    {"arrowScale", 0},
                                                    {"ringHeight", 0}};
    EXPECT_EQ(report, expected);
}

INSTANTIATE_TEST_SUITE_P(EachColumnRequest, StorageExhaustionTest,
                         testing::Range(1, columnRequests + 1),
                         [](const testing::TestParamInfo<int>& info) {
                             return "Request" + std::to_string(info.param);
                         });

}  // namespace
