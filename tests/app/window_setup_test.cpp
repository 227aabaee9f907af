// The window and the light on the recording stand-in, by what they leave behind rather than call
// by call: GLUT is initialised first with the command line, the window is asked for (RGB, double
// buffered, with depth, 500 x 500 at (100, 100), titled with the invocation path) before it is
// created, GL is touched only once the window (and its context) exists; the light and the
// materials end up with the colours the pictures are made with, and the light's position is left
// to the reshape, where the modelview is the identity.
#include "app/window_setup.h"

#include <GL/gl.h>
#include <GL/glut.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "tests/gl_recorder/gl_recorder.h"

namespace {

char programName[] = "./viewer-under-test";

using Values = std::vector<double>;

// The GL state the calls leave, as far as the window and the light set it.
struct LeftState {
    std::set<double> enabled;
    Values clearColour;
    std::map<std::pair<double, double>, Values> light;     // (light, parameter): values
    std::map<std::pair<double, double>, Values> material;  // (face, parameter): values
    Values colourMaterial;                                 // face, what it tracks
};

LeftState stateLeftBy(const std::vector<GlCall>& calls) {
    LeftState state;
    for (const GlCall& call : calls) {
        const Values& a = call.args;
        if (call.name == "glEnable") state.enabled.insert(a.at(0));
        if (call.name == "glDisable") state.enabled.erase(a.at(0));
        if (call.name == "glClearColor") state.clearColour = a;
        if (call.name.rfind("glLight", 0) == 0) {
            state.light[{a.at(0), a.at(1)}] = Values(a.begin() + 2, a.end());
        }
        if (call.name.rfind("glMaterial", 0) == 0) {
            state.material[{a.at(0), a.at(1)}] = Values(a.begin() + 2, a.end());
        }
        if (call.name == "glColorMaterial") state.colourMaterial = a;
    }
    return state;
}

// Where the first call of that name stands; calls.size() when there is none.
std::size_t indexOf(const std::vector<GlCall>& calls, const std::string& name) {
    return std::find_if(calls.begin(), calls.end(),
                        [&](const GlCall& call) { return call.name == name; }) -
           calls.begin();
}

bool isGlutCall(const GlCall& call) { return call.name.rfind("glut", 0) == 0; }

TEST(WindowSetup, AsksForTheWindowBeforeCreatingItAndTouchesGlOnlyAfter) {
    int argc = 1;
    char* argv[] = {programName, nullptr};
    glRecorder::clear();
    openWindow(&argc, argv);
    const std::vector<GlCall>& calls = glRecorder::calls();
    ASSERT_FALSE(calls.empty());
    // GLUT takes its own options off the command line before anything else is asked of it.
    EXPECT_EQ(calls.front(), (GlCall{"glutInit", {1}, programName}));

    const std::size_t created = indexOf(calls, "glutCreateWindow");
    ASSERT_LT(created, calls.size()) << "no window created";
    EXPECT_EQ(calls[created].text, programName) << "the title is the invocation path";
    // What the window is to be counts only when asked for before it is created.
    const std::size_t mode = indexOf(calls, "glutInitDisplayMode");
    ASSERT_LT(mode, created) << "display mode not asked for before the window";
    const auto modeBits = static_cast<unsigned>(calls[mode].args.at(0));
    EXPECT_TRUE(modeBits & GLUT_DOUBLE) << "not double-buffered";
    EXPECT_TRUE(modeBits & GLUT_DEPTH) << "no depth buffer";
    EXPECT_FALSE(modeBits & GLUT_INDEX) << "not RGB";
    const std::size_t size = indexOf(calls, "glutInitWindowSize");
    const std::size_t position = indexOf(calls, "glutInitWindowPosition");
    ASSERT_LT(size, created) << "window size not asked for before the window";
    ASSERT_LT(position, created) << "window position not asked for before the window";
    EXPECT_EQ(calls[size].args, (Values{500, 500}));
    EXPECT_EQ(calls[position].args, (Values{100, 100}));
    EXPECT_GT(indexOf(calls, "glutFullScreen"), created) << "full screen only for a window";
    EXPECT_LT(indexOf(calls, "glutFullScreen"), calls.size()) << "never full screen";

    // A GL call before the window has no context to go to and is lost.
    for (std::size_t i = 0; i < created; ++i) {
        EXPECT_TRUE(isGlutCall(calls[i])) << calls[i].name << " before the window exists";
    }
    const LeftState state = stateLeftBy(calls);
    EXPECT_EQ(state.clearColour, (Values{0, 0, 0, 0}));
    EXPECT_EQ(state.enabled, (std::set<double>{GL_DEPTH_TEST}));
}

TEST(WindowSetup, LeavesOneWhiteLitLightAndColourMaterialWithItsPositionToTheReshape) {
    glRecorder::clear();
    setUpLighting();
    const std::vector<GlCall>& calls = glRecorder::calls();
    const LeftState state = stateLeftBy(calls);

    EXPECT_EQ(state.clearColour, (Values{0, 0, 0, 1})) << "the background is opaque black";
    EXPECT_EQ(state.enabled,
              (std::set<double>{GL_DEPTH_TEST, GL_LIGHTING, GL_LIGHT0, GL_COLOR_MATERIAL}));
    const std::map<std::pair<double, double>, Values> light = {
        {{GL_LIGHT0, GL_AMBIENT}, {0.3f, 0.3f, 0.3f, 1.0f}},
        {{GL_LIGHT0, GL_DIFFUSE}, {0.7f, 0.7f, 0.7f, 1.0f}},
        {{GL_LIGHT0, GL_SPECULAR}, {1, 1, 1, 1}},
    };
    // No position here: set under whatever modelview is current, the light would turn with the
    // scene; the reshape sets it under the identity.
    EXPECT_EQ(state.light, light);
    const std::map<std::pair<double, double>, Values> material = {
        {{GL_FRONT, GL_SPECULAR}, {1, 1, 1, 1}},
        {{GL_FRONT, GL_SHININESS}, {128}},
    };
    EXPECT_EQ(state.material, material);
    EXPECT_EQ(state.colourMaterial, (Values{GL_FRONT, GL_AMBIENT_AND_DIFFUSE}));
    // Nothing is set that the drawing would inherit besides: no matrix, no other light.
    for (const GlCall& call : calls) {
        EXPECT_EQ(call.name.find("Matrix"), std::string::npos) << call.name;
        EXPECT_EQ(call.name.find("Rotate"), std::string::npos) << call.name;
        EXPECT_EQ(call.name.find("Translate"), std::string::npos) << call.name;
        EXPECT_EQ(call.name.find("LoadIdentity"), std::string::npos) << call.name;
    }
}

}  // namespace
