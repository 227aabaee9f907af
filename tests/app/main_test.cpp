// The start-up sequence, run whole on the recording stand-in in a fresh working directory: the
// console message, the order of its steps, that it returns without entering the main loop (the
// viewer's main enters GLUT's after it, the render its own), and the state it leaves. It can run
// only once per process (placing the labels moves them every time), so the second case runs in a
// child.
#include <GL/gl.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/shared/viewer_state.h"
#include "app/startup.h"
#include "app/window_setup.h"
#include "tests/app/shell_state.h"
#include "tests/gl_recorder/gl_recorder.h"
#include "tests/support/fixture_directory.h"

namespace {

char programName[] = "./viewer-under-test";

// Runs the start-up sequence; returns what it printed.
std::string runStartUp() {
    glRecorder::clear();
    glRecorder::resetCallbacks();
    int argc = 1;
    char* argv[] = {programName, nullptr};
    ::testing::internal::CaptureStdout();
    startViewer(&argc, argv);
    return ::testing::internal::GetCapturedStdout();
}

// What one step records on the stand-in, run on its own.
std::vector<GlCall> callsOf(const std::function<void()>& step) {
    glRecorder::clear();
    step();
    std::vector<GlCall> calls = glRecorder::calls();
    glRecorder::clear();
    return calls;
}

// The shape of the sequence from GLUT's initialisation on, the same whatever the load did: the
// window, the reshape, display and keyboard callbacks in that order, then the light, with nothing
// in between, nothing drawn and no main loop entered. What the window and the light set up is
// checked in window_setup_test.cpp.
std::vector<GlCall> expectedStartUpCalls() {
    int argc = 1;
    char* argv[] = {programName, nullptr};
    std::vector<GlCall> calls = callsOf([&] { openWindow(&argc, argv); });
    for (const char* registration : {"glutReshapeFunc", "glutDisplayFunc", "glutKeyboardFunc"}) {
        calls.push_back(glCall(registration));
    }
    const std::vector<GlCall> lighting = callsOf(setUpLighting);
    calls.insert(calls.end(), lighting.begin(), lighting.end());
    return calls;
}

TEST(StartUp, WithoutAnInputFileOpensTheWindowWithTheFrameKeysIdle) {
    FixtureDirectory directory;
    const std::vector<GlCall> expected = expectedStartUpCalls();
    const std::string printed = runStartUp();

    EXPECT_EQ(printed, "!!!  missing input file !!! \n");
    EXPECT_EQ(glRecorder::calls(), expected);
    EXPECT_EQ(frameCount, 513);
    EXPECT_FALSE(framesLoaded);
    EXPECT_EQ(glRecorder::displayCallback, &display);
    EXPECT_EQ(glRecorder::reshapeCallback, &reshape);
    EXPECT_EQ(glRecorder::keyboardCallback, &keyboard);
    // Nothing was loaded: the marker stands at the origin and no arrow is drawn.
    EXPECT_EQ(viewerState, ViewerState{});
}

// A complete file: 570 sample rows and the wrap row, radius 1.3, phase and height rising.
void writeCompleteInputFile() {
    std::FILE* file = std::fopen("dat.dat", "w");
    if (file == nullptr) std::abort();
    for (int i = 1; i <= 571; ++i) std::fprintf(file, "%d,1.3,%.4f,%.4f\n", i, 0.01 * i, 0.002 * i);
    std::fclose(file);
}

// The start-up with a complete file; returns a description of every difference found.
std::string startUpWithCompleteFile() {
    FixtureDirectory directory;
    writeCompleteInputFile();
    const std::vector<GlCall> expected = expectedStartUpCalls();
    const std::string printed = runStartUp();

    std::string faults;
    auto check = [&faults](bool ok, const std::string& what) {
        if (!ok) faults += what + "\n";
    };
    check(printed.empty(), "printed \"" + printed + "\"");
    check(glRecorder::calls() == expected, "the recorded calls differ");
    check(frameCount == 513, "frameCount " + std::to_string(frameCount));
    check(framesLoaded, "framesLoaded is false");
    const ViewerState& s = viewerState;
    check(s.radius == 1.0, "radius " + std::to_string(s.radius));
    check(s.azimuth == 0.0, "azimuth " + std::to_string(s.azimuth));
    check(s.height == 0.0, "height " + std::to_string(s.height));
    check(s.frameIndex == 0, "frameIndex " + std::to_string(s.frameIndex));
    return faults;
}

TEST(StartUpDeathTest, WithACompleteFilePrintsNothingAndShowsTheStartUpFrame) {
    // A child of its own, started afresh, for the second run of the start-up.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            const std::string faults = startUpWithCompleteFile();
            std::fputs(faults.c_str(), stderr);
            std::exit(faults.empty() ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
