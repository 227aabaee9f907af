// The render's modes in-process, on the recording made from the list of the viewer's entry
// points: what the look and the page's record pass on, and that the list holds every entry point
// the viewer calls (its objects' undefined symbols).
#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "render/layer/stand_ins.h"
#include "render/modes/look.h"
#include "render/modes/page_recorder.h"
#include "scene/axes_labels.h"
#include "tests/support/named_case.h"

namespace {
using ::operator<<;

// What reaches the bottom of a chain.
class Kept : public Recording {
   public:
    std::vector<RecordedCall> calls;

   protected:
    void keep(RecordedCall call) override { calls.push_back(std::move(call)); }
};

RecordedCall call(const std::string& name, std::vector<double> args) { return {name, args, ""}; }

// ---- The look -------------------------------------------------------------------------------

// A colour loses the white it carries (its smallest channel): all of it on white, half of it on
// no ground; the clear colour becomes the ground's.
struct GroundCase {
    const char* name;
    Ground ground;
    std::vector<RecordedCall> passed;
};

class GroundsPass : public testing::TestWithParam<GroundCase> {};

TEST_P(GroundsPass, ColoursLessTheWhiteTheGroundTakes) {
    Kept below;
    Look look(&below, GetParam().ground, 1024, 768, true);
    look.glColor3f(1.0f, 1.0f, 1.0f);
    look.glColor3f(0.5f, 0.5f, 1.0f);
    look.glColor3f(1.0f, 0.0f, 0.0f);
    look.glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    EXPECT_EQ(below.calls, GetParam().passed);
}

INSTANTIATE_TEST_SUITE_P(
    Look, GroundsPass,
    testing::Values(GroundCase{"black_passes_everything",
                               Ground::black,
                               {call("glColor3f", {1, 1, 1}), call("glColor3f", {0.5, 0.5, 1}),
                                call("glColor3f", {1, 0, 0}), call("glClearColor", {0, 0, 0, 1})}},
                    GroundCase{"white_takes_all_the_white",
                               Ground::white,
                               {call("glColor3f", {0, 0, 0}), call("glColor3f", {0.25, 0.25, 0.5}),
                                call("glColor3f", {1, 0, 0}), call("glClearColor", {1, 1, 1, 1})}},
                    GroundCase{"none_takes_half_and_clears_to_no_alpha",
                               Ground::none,
                               {call("glColor3f", {0.5, 0.5, 0.5}),
                                call("glColor3f", {0.375, 0.375, 0.75}),
                                call("glColor3f", {1, 0, 0}), call("glClearColor", {0, 0, 0, 0})}}),
    caseName);

// Line widths and dashes scale by the shorter side over 768; below a factor of 0.75 the dash
// pattern takes every fourth bit at 189/768 (0.25 x 8 = 2 is the first step past 1.5). A page's
// player scales its lines itself.
struct WeightCase {
    const char* name;
    int width, height;
    bool scaleLines;
    double lineWidth;
    double factor, pattern;
};

class WeightsPass : public testing::TestWithParam<WeightCase> {};

TEST_P(WeightsPass, ScaledWithTheShorterSide) {
    const WeightCase& c = GetParam();
    Kept below;
    Look look(&below, Ground::black, c.width, c.height, c.scaleLines);
    look.glLineWidth(2.0f);
    look.glLineStipple(1, 0x00FF);
    EXPECT_EQ(below.calls,
              (std::vector<RecordedCall>{call("glLineWidth", {c.lineWidth}),
                                         call("glLineStipple", {c.factor, c.pattern})}));
}

INSTANTIATE_TEST_SUITE_P(
    Look, WeightsPass,
    testing::Values(WeightCase{"the_viewers_at_1024x768", 1024, 768, true, 2, 1, 0x00FF},
                    WeightCase{"twice_as_heavy_at_2048x1536", 2048, 1536, true, 4, 2, 0x00FF},
                    WeightCase{"every_fourth_bit_at_252x189", 252, 189, true, 2 * (189.0f / 768), 1,
                               0x3333},
                    WeightCase{"a_pages_as_the_viewer_sets_them", 252, 189, false, 2, 1, 0x00FF}),
    caseName);

TEST(Look, ClearsToBlackOrWhiteWithoutAlphaForAPictureOnNoGround) {
    Kept below;
    Look look(&below, Ground::none, 1024, 768, true);
    look.clearTo(true);
    look.clearTo(false);
    EXPECT_EQ(below.calls, (std::vector<RecordedCall>{call("glClearColor", {1, 1, 1, 0}),
                                                      call("glClearColor", {0, 0, 0, 0})}));
}

// --crop's second drawing: the box drawn at --size grows by as much as the size, less the margin
// on each side, allows in the box's aspect, within GL's largest viewport; the drawing's corner is
// moved so that the grown box and its margin start at the window's.
struct EnlargementCase {
    const char* name;
    int width, height, margin, largestViewport;
    DrawnBox drawn;
    bool enlarged;
    Box drawing;
    int resultWidth, resultHeight;
};

class Enlarged : public testing::TestWithParam<EnlargementCase> {};

TEST_P(Enlarged, AsMuchAsTheSizeAllows) {
    const EnlargementCase& c = GetParam();
    RenderJob job;
    job.width = c.width;
    job.height = c.height;
    job.crop = true;
    job.cropMargin = c.margin;
    const Enlargement grown = enlargementFor(job, c.drawn, c.largestViewport);
    EXPECT_EQ(grown.enlarged, c.enlarged);
    const Box& d = grown.drawing;
    EXPECT_EQ(
        (std::vector<int>{d.left, d.bottom, d.width, d.height}),
        (std::vector<int>{c.drawing.left, c.drawing.bottom, c.drawing.width, c.drawing.height}));
    if (!c.enlarged) return;
    EXPECT_EQ(grown.resultWidth, c.resultWidth);
    EXPECT_EQ(grown.resultHeight, c.resultHeight);
}

INSTANTIATE_TEST_SUITE_P(
    Look, Enlarged,
    testing::Values(
        // 400x400 in 1000x800: twice as large, until the height is reached.
        EnlargementCase{"until_the_height_is_reached",
                        1000,
                        800,
                        0,
                        16384,
                        {100, 100, 500, 500},
                        true,
                        {-200, -200, 2000, 1600},
                        800,
                        800},
        // 700/400 = 1.75: the grown box starts 50 in, at 175 - 50.
        EnlargementCase{"with_the_margin_in_the_results_units",
                        1000,
                        800,
                        50,
                        16384,
                        {100, 100, 500, 500},
                        true,
                        {-125, -125, 1750, 1400},
                        800,
                        800},
        // A wide box in a tall size reaches the width first: 600/300 = 2 is less than 1000/100.
        EnlargementCase{"until_the_width_is_reached",
                        600,
                        1000,
                        0,
                        16384,
                        {150, 450, 450, 550},
                        true,
                        {-300, -900, 1200, 2000},
                        600,
                        200},
        EnlargementCase{"within_gls_largest_viewport",
                        1000,
                        800,
                        0,
                        1500,
                        {100, 100, 500, 500},
                        true,
                        {-150, -150, 1500, 1200},
                        600,
                        600},
        EnlargementCase{"not_when_the_box_fills_the_size",
                        1000,
                        800,
                        0,
                        16384,
                        {0, 0, 1000, 800},
                        false,
                        {0, 0, 1000, 800},
                        0,
                        0},
        EnlargementCase{"not_when_nothing_is_drawn",
                        1000,
                        800,
                        0,
                        16384,
                        {1000, 800, 0, 0},
                        false,
                        {0, 0, 1000, 800},
                        0,
                        0}),
    caseName);

// ---- The page's record ----------------------------------------------------------------------

TEST(PageRecorder, KeepsTheDrawingAndDropsTheWindow) {
    PageRecorder recorder;
    int argc = 1;
    char name[] = "orbit-viewer";
    char* argv[] = {name, nullptr};
    recorder.glutInit(&argc, argv);
    recorder.glutInitWindowSize(500, 500);
    EXPECT_EQ(recorder.glutCreateWindow(name), 1);
    recorder.glutFullScreen();
    recorder.glutPostRedisplay();
    const GLfloat light[4] = {-50, 50, 100, 1};
    recorder.glLightfv(GL_LIGHT0, GL_POSITION, light);
    const GLdouble vertex[3] = {1.5, -2, 0.25};
    recorder.glVertex3dv(vertex);
    recorder.glutSolidSphere(0.1, 20, 16);
    recorder.glutSwapBuffers();
    EXPECT_EQ(recorder.takeCalls(),
              (std::vector<RecordedCall>{
                  call("glLightfv", {GL_LIGHT0, GL_POSITION, -50, 50, 100, 1}),
                  call("glVertex3dv", {1.5, -2, 0.25}), call("glutSolidSphere", {0.1, 20, 16}),
                  call("glutSwapBuffers", {})}));
    EXPECT_TRUE(recorder.takeCalls().empty());
}

// A call the page's player does not know would leave the page showing something else than the
// viewer: the render ends, naming it.
TEST(PageRecorderDeathTest, RefusesACallItsPlayerDoesNotKnow) {
    PageRecorder recorder;
    EXPECT_EXIT(recorder.glutMainLoop(), testing::ExitedWithCode(1),
                "^orbit-viewer-render: a page cannot show what the viewer draws: its player does "
                "not know the call glutMainLoop\n$");
}

// The viewer's own drawing reaches the mode in force through the render's stand-ins.
TEST(StandIns, HandTheViewersCallsToTheModeInForce) {
    PageRecorder recorder;
    Look look(&recorder, Ground::white, 1024, 768, false);
    putInForce(&look);
    drawAxes();
    putInForce(nullptr);
    const std::vector<RecordedCall> calls = recorder.takeCalls();
    ASSERT_FALSE(calls.empty());
    EXPECT_EQ(calls.front(), call("glColor3f", {0, 0, 0}));  // the axes' white, on white
    std::set<std::string> names;
    for (const RecordedCall& c : calls) names.insert(c.name);
    EXPECT_EQ(names, (std::set<std::string>{"glColor3f", "glLineWidth", "glBegin", "glVertex3dv",
                                            "glEnd", "glEnable", "glLineStipple", "glDisable"}));
}

// ---- The list -------------------------------------------------------------------------------

// The GL and GLUT names a file of objects leaves to be defined elsewhere, by nm.
std::set<std::string> undefinedGlNames(const std::string& path, bool dynamic) {
    const std::string command = std::string("nm --undefined-only --format=posix ") +
                                (dynamic ? "-D " : "") + "'" + path + "' 2>&1";
    std::set<std::string> names;
    FILE* nm = popen(command.c_str(), "r");
    if (nm == nullptr) return names;
    char line[512];
    while (std::fgets(line, sizeof line, nm) != nullptr) {
        std::string name(line, std::string(line).find_first_of(" @\n"));
        if (name.rfind("gl", 0) == 0 && name.size() > 2 &&
            (std::isupper(name[2]) != 0 || name.rfind("glut", 0) == 0)) {
            names.insert(name);
        }
    }
    EXPECT_EQ(pclose(nm), 0) << command;
    return names;
}

TEST(EntryPoints, TheListHoldsEveryOneTheViewerCalls) {
    std::set<std::string> listed;
#define VIEWER_NAME(library, result, name, parameters, arguments, recorded) listed.insert(#name);
    VIEWER_GL_ENTRY_POINTS(VIEWER_NAME)
#undef VIEWER_NAME
    std::set<std::string> called;
    for (const char* library : {VIEWER_APP_LIBRARY, VIEWER_SCENE_LIBRARY, VIEWER_DATA_LIBRARY}) {
        for (const std::string& name : undefinedGlNames(library, false)) called.insert(name);
    }
    for (const std::string& name : undefinedGlNames(VIEWER_PATH, true)) called.insert(name);
    ASSERT_GT(called.size(), 30u) << "nm found too few of the viewer's calls to judge";
    for (const std::string& name : called) {
        EXPECT_EQ(listed.count(name), 1u)
            << "the viewer calls " << name
            << ", which render/layer/entry_points.h does not list: add its row, and teach the "
               "render's modes (and the page's player) what to do with it";
    }
}

}  // namespace
