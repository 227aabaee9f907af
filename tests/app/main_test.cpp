// The start-up sequence, run whole on the recording stand-in in a fresh working directory: the
// console message, every call up to the main loop in order, and the state it leaves.
// The viewer's entry point is compiled into this executable as viewerMain. It can run only once
// per process (placing the labels moves them every time), so the second case runs in a child.
#include <GL/gl.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/callbacks.h"
#include "app/shared/viewer_state.h"
#include "tests/app/shell_state.h"
#include "tests/gl_recorder/gl_recorder.h"
#include "tests/support/fixture_directory.h"

int viewerMain(int argc, char** argv);

namespace {

char programName[] = "./viewer-under-test";

// Runs the start-up sequence; returns what it printed.
std::string runStartUp() {
    glRecorder::clear();
    glRecorder::resetCallbacks();
    char* argv[] = {programName, nullptr};
    ::testing::internal::CaptureStdout();
    viewerMain(1, argv);
    return ::testing::internal::GetCapturedStdout();
}

GlCall lightCall(GLenum light, GLenum pname, float r, float g, float b, float a) {
    return glCall("glLightfv",
                  {static_cast<double>(light), static_cast<double>(pname), r, g, b, a});
}

// The whole sequence from GLUT's initialisation to the main loop; the same whatever the load did.
std::vector<GlCall> expectedStartUpCalls() {
    return {
        GlCall{"glutInit", {1}, programName},
        glCall("glutInitDisplayMode", {18}),  // RGB | double-buffered | depth
        glCall("glutInitWindowSize", {500, 500}),
        glCall("glutInitWindowPosition", {100, 100}),
        GlCall{"glutCreateWindow", {}, programName},
        glCall("glClearColor", {0, 0, 0, 0}),
        glCall("glEnable", {GL_DEPTH_TEST}),
        glCall("glutFullScreen"),
        glCall("glutReshapeFunc"),
        glCall("glutDisplayFunc"),
        glCall("glutKeyboardFunc"),
        // Lighting.
        glCall("glClearColor", {0, 0, 0, 1}),
        glCall("glEnable", {GL_DEPTH_TEST}),
        glCall("glEnable", {GL_LIGHTING}),
        lightCall(GL_LIGHT0, GL_AMBIENT, 0.3f, 0.3f, 0.3f, 1.0f),
        lightCall(GL_LIGHT0, GL_DIFFUSE, 0.7f, 0.7f, 0.7f, 1.0f),
        lightCall(GL_LIGHT0, GL_SPECULAR, 1.0f, 1.0f, 1.0f, 1.0f),
        glCall("glEnable", {GL_LIGHT0}),
        glCall("glEnable", {GL_COLOR_MATERIAL}),
        glCall("glColorMaterial", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE}),
        glCall("glMaterialfv", {GL_FRONT, GL_SPECULAR, 1, 1, 1, 1}),
        glCall("glMateriali", {GL_FRONT, GL_SHININESS, 128}),
        glCall("glutMainLoop"),
    };
}

static_assert((GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH) == 18, "display mode as GLUT numbers it");

TEST(StartUp, WithoutAnInputFileOpensTheWindowWithTheFrameKeysIdle) {
    FixtureDirectory directory;
    const std::string printed = runStartUp();

    EXPECT_EQ(printed, "!!!  missing input file !!! \n");
    EXPECT_EQ(glRecorder::calls(), expectedStartUpCalls());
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
    const std::string printed = runStartUp();

    std::string faults;
    auto check = [&faults](bool ok, const std::string& what) {
        if (!ok) faults += what + "\n";
    };
    check(printed.empty(), "printed \"" + printed + "\"");
    check(glRecorder::calls() == expectedStartUpCalls(), "the recorded calls differ");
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
