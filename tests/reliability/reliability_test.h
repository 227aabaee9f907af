// What the reliability tests of the real viewer share: the programs they run, a fixture that runs
// one of them on the test display and drives it with keys, memcheck as a wrapper, and the check
// of what a run printed.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene_projection.h"
#include "viewer_run.h"
#include "window_environment.h"

#ifndef VIEWER_PATH
#error "VIEWER_PATH must name the built viewer"
#endif
#ifndef SAMPLE_DATA_PATH
#error "SAMPLE_DATA_PATH must name the sample data file"
#endif

constexpr int startTimeoutMs = 20000;           // the viewer on its own, on a loaded machine
constexpr int memcheckStartTimeoutMs = 180000;  // under memcheck the start takes seconds
constexpr int keyTimeoutMs = 5000;
constexpr int memcheckKeyTimeoutMs = 60000;
constexpr int memcheckExitTimeoutMs = 60000;  // memcheck's summary comes after Escape

// The lines the viewer prints for its failures, and nothing else.
const std::string missingFileMessage = "!!!  missing input file !!! \n";
const std::string storageMessage = "!!!  memory allocation problem !!! \n";
std::string shortFileMessage(int rows);

class ReliabilityTest : public testing::Test {
   protected:
    // Starts the run and waits until its full-screen picture has settled; that is screen().
    testing::AssertionResult start(const RunOptions& options, int timeoutMs);

    // Waits until the started run's full-screen picture has settled; that is screen().
    testing::AssertionResult waitForPicture(int timeoutMs);

    // Waits until the screen has not changed for idleMs; that is screen() then.
    testing::AssertionResult waitUntilStill(int idleMs, int timeoutMs);

    // Polls the screen until its picture `shows` what is asked (that picture is screen() then);
    // fails with `what` on time-out.
    testing::AssertionResult waitForScreen(const std::function<bool(const ScreenImage&)>& shows,
                                           int timeoutMs, const std::string& what);

    // Presses a key and waits until the picture has changed and settled again.
    testing::AssertionResult pressKeyAndWaitForChange(const std::string& key, int timeoutMs);

    // Presses the keys and watches that not one pixel changes for a while.
    testing::AssertionResult pressKeysExpectingNoChange(const std::vector<std::string>& keys);

    // Presses Escape; the run must end within timeoutMs with exit status 0.
    testing::AssertionResult pressEscapeAndExpectExit(int timeoutMs);

    // A new folder inside the run's own one, for a working directory and its files.
    std::string newFolder(const std::string& name);

    ViewerRun& run() { return *run_; }
    const ScreenImage& screen() const { return screen_; }

   private:
    std::unique_ptr<ViewerRun> run_ = std::make_unique<ViewerRun>();
    ScreenImage screen_;
};

// The marker's centre is within 2 pixels of where the projection puts p in the view.
bool markerNear(const ScreenImage& image, const WorldPoint& p, const ViewAngles& view);

// The picture is seen from view 2, straight down the z axis: the orbit ring is a circle.
bool inViewFromAbove(const ScreenImage& image);

// The command that runs `program` under memcheck: any error makes the exit status 99 and goes,
// with a suppression for it, to memcheck.log in the run's folder.
std::vector<std::string> underMemcheck(const ViewerRun& run, const std::string& program);

// The environment for a run under memcheck: Mesa's softpipe rasteriser, which generates no code
// at run time (llvmpipe's generated code makes memcheck a third slower).
std::vector<std::string> memcheckEnvironment();

// Memcheck's log of the run reports no error at all.
testing::AssertionResult memcheckFoundNothing(const ViewerRun& run);

// The run printed exactly `expected` on standard output and nothing on standard error.
testing::AssertionResult printedExactly(const ViewerRun& run, const std::string& expected);

// The bundled sample file's lines, without their line ends.
std::vector<std::string> sampleFileLines();
