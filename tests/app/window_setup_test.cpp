// The window and the light, call by call on the recording stand-in: GLUT's initialisation, a
// double-buffered RGB window with depth at 500 x 500 at (100, 100) titled with the invocation
// path, then full screen; and one positional light with colour material.
#include "app/window_setup.h"

#include <GL/gl.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <vector>

#include "tests/gl_recorder/gl_recorder.h"

namespace {

char programName[] = "./viewer-under-test";

static_assert((GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH) == 18, "display mode as GLUT numbers it");

GlCall lightCall(GLenum pname, float r, float g, float b, float a) {
    return glCall("glLightfv", {GL_LIGHT0, static_cast<double>(pname), r, g, b, a});
}

TEST(WindowSetup, OpensAFullScreenWindowWithDepthAndDoubleBuffering) {
    int argc = 1;
    char* argv[] = {programName, nullptr};
    glRecorder::clear();
    openWindow(&argc, argv);
    const std::vector<GlCall> expected = {
        GlCall{"glutInit", {1}, programName},
        glCall("glutInitDisplayMode", {18}),  // RGB | double-buffered | depth
        glCall("glutInitWindowSize", {500, 500}),
        glCall("glutInitWindowPosition", {100, 100}),
        GlCall{"glutCreateWindow", {}, programName},
        glCall("glClearColor", {0, 0, 0, 0}),
        glCall("glEnable", {GL_DEPTH_TEST}),
        glCall("glutFullScreen"),
    };
    EXPECT_EQ(glRecorder::calls(), expected);
}

TEST(WindowSetup, SetsOneLightWithColourMaterial) {
    glRecorder::clear();
    setUpLighting();
    const std::vector<GlCall> expected = {
        glCall("glClearColor", {0, 0, 0, 1}),
        glCall("glEnable", {GL_DEPTH_TEST}),
        glCall("glEnable", {GL_LIGHTING}),
        lightCall(GL_AMBIENT, 0.3f, 0.3f, 0.3f, 1.0f),
        lightCall(GL_DIFFUSE, 0.7f, 0.7f, 0.7f, 1.0f),
        lightCall(GL_SPECULAR, 1.0f, 1.0f, 1.0f, 1.0f),
        glCall("glEnable", {GL_LIGHT0}),
        glCall("glEnable", {GL_COLOR_MATERIAL}),
        glCall("glColorMaterial", {GL_FRONT, GL_AMBIENT_AND_DIFFUSE}),
        glCall("glMaterialfv", {GL_FRONT, GL_SPECULAR, 1, 1, 1, 1}),
        glCall("glMateriali", {GL_FRONT, GL_SHININESS, 128}),
    };
    EXPECT_EQ(glRecorder::calls(), expected);
}

}  // namespace
