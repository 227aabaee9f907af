// A picture from orbit-viewer-render equals the real viewer's screen after the same keys: the
// viewer runs full screen on the window tests' Xvfb, the render off-screen at the same size.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <string>
#include <vector>

#include "display_test.h"
#include "kit/screen.h"
#include "render_runner.h"
#include "tests/support/named_case.h"
#include "window_environment.h"

// Both are drawn by the same software rasteriser into framebuffers stored alike, so they agree
// exactly, also where an edge falls exactly between two pixels.
constexpr int channelTolerance = 0;  // per colour channel, out of 255
constexpr int allowedDifferingPixels = 0;
constexpr int frameChangePixels = 50;  // a frame step moves the marker and resizes the arrow

static testing::AssertionResult renderPicture(std::vector<std::string> args,
                                              const std::string& workingDirectory,
                                              const std::vector<std::string>& env,
                                              ScreenImage* picture) {
    const RenderRun run = runRender({args, workingDirectory, env});
    if (!WIFEXITED(run.waitStatus) || WEXITSTATUS(run.waitStatus) != 0) {
        return testing::AssertionFailure()
               << "orbit-viewer-render: wait status " << run.waitStatus << ", stderr: " << run.err;
    }
    std::string error;
    if (!readPng(workingDirectory + "/" + args.back(), &picture->width, &picture->height,
                 &picture->rgb, &error)) {
        return testing::AssertionFailure() << error;
    }
    return testing::AssertionSuccess();
}

static std::string screenSize() {
    return std::to_string(screenWidth) + "x" + std::to_string(screenHeight);
}

struct MatchCase {
    const char* name;
    std::vector<std::string> keys;  // pressed in the viewer after start-up
    std::vector<std::string> options;
    bool dataByPath;  // --data with a file of another name, else dat.dat in the working directory
};

const MatchCase matchCases[] = {
    {"startup_frame_view_1", {}, {}, false},
    {"frame_1_view_1", {"y"}, {"--frame", "1"}, true},
    {"frame_512_view_3", {"3", "n"}, {"--frame", "512", "--view", "3"}, true},
    // Edges that fall exactly between pixels, which the rows' order decides.
    {"frame_0_view_3", {"3", "y", "n"}, {"--frame", "0", "--view", "3"}, true},
    {"frame_5_view_4", {"4", "y", "y", "y", "y", "y"}, {"--frame", "5", "--view", "4"}, true},
    {"frame_0_view_2", {"2", "y", "n"}, {"--view", "2", "--frame", "0"}, false},
};

class RenderMatchesViewer : public DisplayTest, public testing::WithParamInterface<MatchCase> {};

TEST_P(RenderMatchesViewer, PictureEqualsTheViewersScreen) {
    const MatchCase& c = GetParam();
    ASSERT_TRUE(startViewer(true));
    const ScreenImage startup = screen();
    for (const std::string& key : c.keys) ASSERT_TRUE(pressKeyAndWaitForChange(key));

    TemporaryFolder scratch;
    std::vector<std::string> args = c.options;
    const std::string dataName = c.dataByPath ? "recorded samples.txt" : "dat.dat";
    std::filesystem::copy_file(SAMPLE_DATA_PATH, scratch / dataName);
    if (c.dataByPath) args.insert(args.end(), {"--data", dataName});
    args.insert(args.end(), {"--size", screenSize(), "picture.png"});
    ScreenImage picture;
    ASSERT_TRUE(renderPicture(args, scratch.path(), {}, &picture));

    ASSERT_EQ(picture.width, screenWidth);
    ASSERT_EQ(picture.height, screenHeight);
    EXPECT_LE(differingPixels(picture, screen(), channelTolerance), allowedDifferingPixels);
    // The keys changed the viewer's picture; the render must have followed them.
    if (!c.keys.empty()) {
        EXPECT_GT(differingPixels(picture, startup, channelTolerance), frameChangePixels);
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, RenderMatchesViewer, testing::ValuesIn(matchCases), caseName);
