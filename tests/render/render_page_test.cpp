// orbit-viewer-render's page (.html) in a real browser, Debian's chromium, headless with its
// software WebGL, driven by tests/render/page_browser.py: screenshots of frames in every view
// against the PNG of the same frame, view and size, feature by feature; the keys, the slider,
// play, the mouse and the deep link, and addresses it cannot read all of; no fetch with the
// network off. Also what the file holds, and what it is made without.
#include <gtest/gtest.h>
#include <sys/stat.h>  // mkdir

#include <algorithm>
#include <cstdlib>
#include <map>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "picture_features.h"
#include "render_runner.h"
#include "tests/support/named_case.h"

#ifndef PAGE_BROWSER_PATH
#error "PAGE_BROWSER_PATH must name tests/render/page_browser.py"
#endif
#ifndef GLUT_SOLIDS_PATH
#error "GLUT_SOLIDS_PATH must name the built glut_solids"
#endif

constexpr int browserTimeoutMs = 180000;
constexpr std::size_t largestPage = 2 * 1024 * 1024;  // the whole loop, well under it
// GL lights the pixels whose centres a primitive covers and so does WebGL, but the page draws a
// wide line as a quad of its own and counts a stipple's pixels itself, so an edge may land a
// pixel or two away.
constexpr int nearPixels = 2;
// Every pixel of a feature in one must have one of the same feature so near in the other.
// Where both show it, the colours (GL's lighting, and the page's of the same light) may differ
// on average by this much of 255 in a channel; a normal turned the wrong way, or another light,
// is off by tens.
constexpr double colourMean = 2.0;
constexpr double backgroundShare = 0.995;

static testing::AssertionResult ranWell(const RenderRun& run, const std::string& what) {
    if (exitCode(run) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure() << what << ": wait status " << run.waitStatus
                                       << "\nstdout: " << run.out << "\nstderr: " << run.err;
}

// page_browser.py with these arguments, by Debian's python3 (whose selenium it needs).
static RenderRun browse(const std::vector<std::string>& args) {
    std::vector<std::string> argv = {"/usr/bin/python3", PAGE_BROWSER_PATH};
    argv.insert(argv.end(), args.begin(), args.end());
    TemporaryFolder logs;
    const RenderRun run =
        finishRender(startProgram(argv, logs.path()), logs.path(), browserTimeoutMs);
    std::printf("%s", run.out.c_str());
    return run;
}

class Page : public testing::Test {
   protected:
    static void SetUpTestSuite() {
        folder = new TemporaryFolder();
        const long long start = monotonicMs();
        written = runRender({{"--data", SAMPLE_DATA_PATH, "scene.html"}, folder->path()});
        std::printf("measure: the whole loop's page written in %lld ms\n", monotonicMs() - start);
    }
    static void TearDownTestSuite() {
        delete folder;
        folder = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(ranWell(written, "writing scene.html")); }

    static TemporaryFolder* folder;
    static RenderRun written;
};

TemporaryFolder* Page::folder = nullptr;
RenderRun Page::written;

// ---- The file -------------------------------------------------------------------------------

TEST_F(Page, HoldsTheWholeLoopInOneFileThatNamesNoOther) {
    const std::string page = readFile(*folder / "scene.html");
    std::printf("measure: the whole loop's page is %zu bytes\n", page.size());
    EXPECT_LT(page.size(), largestPage);
    EXPECT_EQ(written.out, "");
    EXPECT_EQ(written.err, "");
    EXPECT_EQ(folder->names(), std::vector<std::string>{"scene.html"});
    for (const char* reference : {"http:", "https:", "//", " src=", "<link", "@import", "url("}) {
        if (std::string(reference) == "//") continue;  // the script's comments
        EXPECT_EQ(page.find(reference), std::string::npos) << "the page holds " << reference;
    }
    // One frame record for the start-up frame and each of the 513.
    std::size_t frames = 0;
    for (std::size_t at = page.find("{\"frame\":"); at != std::string::npos;
         at = page.find("{\"frame\":", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, 514u);
}

TEST_F(Page, IsMadeWithoutAnyDisplay) {
    // No X server, not even a private one: DISPLAY names one that is not there, and Xvfb is
    // not on PATH.
    TemporaryFolder here;
    const RenderRun run =
        runRender({{"--data", SAMPLE_DATA_PATH, "--first", "100", "--last", "110", "part.html"},
                   here.path(),
                   {"DISPLAY=:999", "PATH=/nonexistent"}});
    ASSERT_TRUE(ranWell(run, "part.html"));
    const std::string page = readFile(here / "part.html");
    std::size_t frames = 0;
    for (std::size_t at = page.find("{\"frame\":"); at != std::string::npos;
         at = page.find("{\"frame\":", at + 1)) {
        ++frames;
    }
    EXPECT_EQ(frames, 11u) << "frames 100 to 110";
    EXPECT_EQ(page.find("{\"frame\":null"), std::string::npos) << "no start-up frame in a range";
}

// Each entry point the page records, with as many numbers as GL and GLUT give it: glLightfv and
// glMaterialfv a light or face, a name and four values.
const std::pair<const char*, int> entryPoints[] = {
    {"glBegin", 1},         {"glClear", 1},         {"glClearColor", 4}, {"glColor3f", 3},
    {"glColorMaterial", 2}, {"glDisable", 1},       {"glEnable", 1},     {"glEnd", 0},
    {"glLightfv", 6},       {"glLineStipple", 2},   {"glLineWidth", 1},  {"glLoadIdentity", 0},
    {"glMaterialfv", 6},    {"glMateriali", 3},     {"glMatrixMode", 1}, {"glNormal3dv", 3},
    {"glOrtho", 6},         {"glPopMatrix", 0},     {"glPushMatrix", 0}, {"glRotatef", 4},
    {"glTranslatef", 3},    {"glVertex3dv", 3},     {"glViewport", 4},   {"glutSolidCone", 4},
    {"glutSolidSphere", 3}, {"glutSwapBuffers", 0},
};

// Every recorded call, ["name",number,...] (a slot, "$N", stands for a number), holds the numbers
// of its entry point, no more: a vector is recorded with its own length.
TEST_F(Page, RecordsEachCallWithTheNumbersOfItsEntryPoint) {
    const std::string page = readFile(*folder / "scene.html");
    std::map<std::string, std::set<long>> counts;  // of numbers, by entry point
    for (std::size_t at = page.find("[\"gl"); at != std::string::npos;
         at = page.find("[\"gl", at + 1)) {
        const std::size_t nameEnd = page.find('"', at + 2);
        const std::size_t end = page.find(']', at);
        ASSERT_TRUE(nameEnd != std::string::npos && end != std::string::npos && nameEnd < end);
        const std::string numbers = page.substr(nameEnd + 1, end - nameEnd - 1);
        ASSERT_EQ(numbers.find('['), std::string::npos) << "a call holds a list: " << numbers;
        counts[page.substr(at + 2, nameEnd - at - 2)].insert(
            std::count(numbers.begin(), numbers.end(), ','));
    }
    std::map<std::string, std::set<long>> expected;
    for (const auto& [name, count] : entryPoints) expected[name] = {count};
    EXPECT_EQ(counts, expected);
}

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

const RefusedCase refusedCases[] = {
    {"a_single_frame", {"--frame", "3", "p.html"}, "a page takes --first and --last"},
    {"a_size", {"--size", "640x480", "p.html"}, "size of its browser window"},
    {"a_range_backwards", {"--first", "9", "--last", "3", "p.html"}, "comes after the last"},
};

class RefusedPage : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedPage, ExitsWithOneLineAndNoFile) {
    TemporaryFolder here;
    const RenderRun run = runRender({GetParam().args, here.path()});
    EXPECT_TRUE(failedInOneLine(run, 2, GetParam().says));
    EXPECT_EQ(here.names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedPage, testing::ValuesIn(refusedCases), caseName);

// ---- The data file's name and the title ----------------------------------------------------

struct NamedCase {
    const char* name;
    std::vector<std::string> title;  // the option and its text, or none
    const char* shown;               // what the page shows, as page_browser.py texts prints it
};

// A name with a quote, markup, an entity, a control character and a byte that starts no UTF-8
// character: the page shows its folder's last component, the control character as the render's
// messages show it, the byte as U+FFFD, and the rest as the characters they are.
const char oddName[] = "q\"<b>&amp;'\x01\xff \xc3\xa9.dat";
#define ODD_SHOWN "q\"<b>&amp;'\\x01\xef\xbf\xbd \xc3\xa9.dat"
#define TITLE "</script><b>\"Run\" & '\xcf\x89' \xf0\x9f\x98\x80"

const NamedCase namedCases[] = {
    {"without_a_title",
     {},
     "title: " ODD_SHOWN ", frame 100, view 1\n"
     "readout: " ODD_SHOWN ", frame 100, view 1\n"
     "heading: (none)\n"},
    {"with_a_title_of_markup",
     {"--title", TITLE},
     "title: " TITLE " \xe2\x80\x93 " ODD_SHOWN ", frame 100, view 1\n"
     "readout: " ODD_SHOWN ", frame 100, view 1\n"
     "heading: " TITLE "\n"},
};

class NamedPage : public CaseWithFolder<NamedCase> {};

// What the page shows of them is text, never markup: no b element, and the template's own two
// script elements only; a range's slider stands at its frames' numbers.
TEST_P(NamedPage, ShowsTheDataFilesNameAndTheTitleAsText) {
    const std::string data = folder / "data";
    ASSERT_EQ(mkdir(data.c_str(), 0755), 0);
    writeBytes(data + "/" + oddName, readFile(SAMPLE_DATA_PATH));
    std::vector<std::string> args = {
        "--data", std::string("data/") + oddName, "--first", "100", "--last", "110"};
    args.insert(args.end(), c.title.begin(), c.title.end());
    args.push_back("p.html");
    const RenderRun written = runRender({args, folder.path()});
    ASSERT_EQ(exitCode(written), 0) << written.err;
    const std::string page = readFile(folder / "p.html");
    std::size_t scripts = 0;
    for (std::size_t at = page.find("<script"); at != std::string::npos;
         at = page.find("<script", at + 1)) {
        ++scripts;
    }
    EXPECT_EQ(scripts, 2u);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    const RenderRun shown = browse({"texts", folder / "p.html"});
    ASSERT_TRUE(ranWell(shown, "the page's texts"));
    EXPECT_EQ(shown.out, std::string(c.shown) + "slider: 100 to 110\nb elements: 0\n");
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";
}

INSTANTIATE_TEST_SUITE_P(Names, NamedPage, testing::ValuesIn(namedCases), caseName);
#undef ODD_SHOWN
#undef TITLE

// ---- The picture ----------------------------------------------------------------------------

struct Shot {
    std::string frame;  // "start" or a number, as in the deep link and --frame
    int view;
    bool arrow = true;  // the frame has one
    std::string name() const { return "frame-" + frame + "-view-" + std::to_string(view); }
};

// The start-up frame, a frame with the marker across the ring from it, one near the end.
static std::vector<Shot> sampleShots() {
    std::vector<Shot> list;
    for (const char* frame : {"start", "200", "400"}) {
        for (int view = 1; view <= 4; ++view) list.push_back({frame, view});
    }
    return list;
}

// Screenshots of page, the page of data, against the PNGs of the same frames and views, made in
// folder: in each feature, every pixel of one near one of the other, and the same colours.
static void expectShotsMatchPictures(const std::string& page, const std::string& data,
                                     const std::vector<Shot>& shots,
                                     const TemporaryFolder& folder) {
    std::vector<std::string> args = {"shots", page, folder.path()};
    for (const Shot& shot : shots) {
        args.push_back(shot.name() + "=frame=" + shot.frame + "&view=" + std::to_string(shot.view));
        const RenderRun png = runRender({{"--data", data, "--frame", shot.frame, "--view",
                                          std::to_string(shot.view), shot.name() + "-picture.png"},
                                         folder.path()});
        ASSERT_TRUE(ranWell(png, shot.name()));
    }
    ASSERT_TRUE(ranWell(browse(args), "the screenshots"));
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";

    for (const Shot& shot : shots) {
        Raster page;
        Raster picture;
        ASSERT_TRUE(readRaster(folder / (shot.name() + ".png"), &page));
        ASSERT_TRUE(readRaster(folder / (shot.name() + "-picture.png"), &picture));
        ASSERT_EQ(page.width, picture.width) << shot.name();
        ASSERT_EQ(page.height, picture.height) << shot.name();
        std::string line = "measure: " + shot.name() + ":";
        for (int f = 0; f < featureCount; ++f) {
            const Feature feature = static_cast<Feature>(f);
            const Match shown = matchFeature(picture, page, feature, nearPixels);
            const Match drawn = matchFeature(page, picture, feature, nearPixels);
            const Match exact = matchFeature(picture, page, feature, 0);
            if (feature == arrow && !shot.arrow) {
                EXPECT_EQ(shown.pixels, 0) << shot.name() << ": an arrow in the picture";
                EXPECT_EQ(drawn.pixels, 0) << shot.name() << ": an arrow on the page";
                continue;
            }
            ASSERT_GE(shown.pixels, 10) << shot.name() << ": no " << featureNames[f];
            EXPECT_EQ(shown.matched, shown.pixels)
                << shot.name() << ", " << featureNames[f] << ": " << shown.matched << " of "
                << shown.pixels << " picture pixels in the page";
            EXPECT_EQ(drawn.matched, drawn.pixels)
                << shot.name() << ", " << featureNames[f] << ": " << drawn.matched << " of "
                << drawn.pixels << " page pixels in the picture";
            const ColourDifference colour = colourDifference(picture, page, feature);
            EXPECT_LE(colour.mean, colourMean) << shot.name() << ", " << featureNames[f];
            char figures[200];
            std::snprintf(figures, sizeof figures,
                          " %s %d/%d px, same pixel %.1f%%, within 2 px %.1f%% and %.1f%%, "
                          "colour off by %.2f (at most %d);",
                          featureNames[f], drawn.pixels, shown.pixels, 100 * exact.share(),
                          100 * shown.share(), 100 * drawn.share(), colour.mean, colour.largest);
            line += figures;
        }
        EXPECT_GE(backgroundKept(picture, page), backgroundShare) << shot.name();
        std::printf("%s\n", line.c_str());
    }
}

TEST_F(Page, ShowsEachFrameInEachViewAsThePictureDoes) {
    expectShotsMatchPictures(*folder / "scene.html", SAMPLE_DATA_PATH, sampleShots(), *folder);
}

// A page on a white ground shows what the white picture shows: the same ground and the same dark
// lines. A page that kept the black ground, or the light lines of black, differs on most of the
// drawn pixels; lines a pixel away from GL's differ on a few.
TEST(PageOnWhite, ShowsWhatTheWhitePictureShows) {
    TemporaryFolder folder;
    ASSERT_TRUE(ranWell(
        runRender({{"--background", "white", "--data", SAMPLE_DATA_PATH, "w.html"}, folder.path()}),
        "writing w.html"));
    ASSERT_TRUE(ranWell(runRender({{"--background", "white", "--data", SAMPLE_DATA_PATH, "--frame",
                                    "200", "picture.png"},
                                   folder.path()}),
                        "the white picture"));
    ASSERT_TRUE(
        ranWell(browse({"shots", folder / "w.html", folder.path(), "shot=frame=200&view=1"}),
                "the screenshot"));
    Raster page;
    Raster picture;
    ASSERT_TRUE(readRaster(folder / "shot.png", &page));
    ASSERT_TRUE(readRaster(folder / "picture.png", &picture));
    ASSERT_EQ(page.width, picture.width);
    ASSERT_EQ(page.height, picture.height);
    constexpr int unlike = 64;  // of 255, in some channel
    int drawn = 0;
    int differing = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            const unsigned char* p = picture.at(x, y);
            const unsigned char* q = page.at(x, y);
            bool differs = false;
            bool ground = true;
            for (int c = 0; c < 3; ++c) {
                differs = differs || std::abs(p[c] - q[c]) > unlike;
                ground = ground && p[c] > 255 - unlike;
            }
            drawn += ground ? 0 : 1;
            differing += differs ? 1 : 0;
        }
    }
    for (const auto& corner : {std::make_pair(0, 0), std::make_pair(page.width - 1, 0)}) {
        const unsigned char* q = page.at(corner.first, corner.second + page.height / 2);
        EXPECT_GT(std::min({q[0], q[1], q[2]}), 255 - unlike) << "the ground is not white";
    }
    std::printf("measure: on white, %d of %d drawn pixels differ\n", differing, drawn);
    ASSERT_GT(drawn, 1000) << "nothing drawn in the picture";
    EXPECT_LT(differing, drawn / 4) << "the page's drawing is not the white picture's";
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";
}

// Phases that stand still for the first 100 samples (frames 0 to 9 of each sector have no
// arrow), then rise, but fall from sample 300 to 319 (frames 30 and 31 point down): frames that
// draw other calls than the rest, in a page of more than one template.
static std::string stillAndFallingPhases() {
    std::string text;
    double phase = 0;
    for (int i = 0; i <= 570; ++i) {
        if (i > 0) phase += i < 100 ? 0.0 : i >= 300 && i < 320 ? -0.01 : 0.01;
        char line[64];
        std::snprintf(line, sizeof line, "%d,1.35,%.6f,0.1\n", i + 1, phase);
        text += line;
    }
    return text;
}

TEST(PageOfOtherData, ShowsFramesWithoutAnArrowAndWithOneDownAsThePictureDoes) {
    TemporaryFolder folder;
    const std::string data = folder / "still and falling.txt";
    writeBytes(data, stillAndFallingPhases());
    ASSERT_TRUE(ranWell(runRender({{"--data", data, "other.html"}, folder.path()}), "other.html"));
    const std::vector<Shot> shots = {
        {"5", 1, false}, {"62", 3, false}, {"31", 1}, {"31", 4}, {"200", 2}};
    EXPECT_NE(readFile(folder / "other.html").find("\"template\":1,"), std::string::npos)
        << "one template for frames that draw other calls";
    expectShotsMatchPictures(folder / "other.html", data, shots, folder);
    Raster down;
    ASSERT_TRUE(readRaster(folder / "frame-31-view-1.png", &down));
    EXPECT_GT(meanRow(down, arrow), down.height / 2 + 10) << "view 1 shows z up: not down";
}

// ---- Numbers a page cannot show -------------------------------------------------------------

// The sample data with field (0 to 3: index, radius, phase, height) of line (from 1) written so.
static std::string sampleWith(int line, int field, const std::string& value) {
    const std::string sample = readFile(SAMPLE_DATA_PATH);
    std::string text;
    std::size_t start = 0;
    for (int n = 1; start < sample.size(); ++n) {
        const std::size_t end = sample.find('\n', start) + 1;
        std::string row = sample.substr(start, end - start);
        if (n == line) {
            std::size_t from = 0;
            for (int f = 0; f < field; ++f) from = row.find(',', from) + 1;
            const std::size_t to = row.find_first_of(",\n", from);
            row.replace(from, to - from, value);
        }
        text += row;
        start = end;
    }
    return text;
}

struct NumbersCase {
    const char* name;
    int line;
    int field;
    const char* value;
    std::vector<std::string> frames;  // of the page: none for the whole loop
    const char* refused;              // the page's cause, or nullptr when it is made
    const char* found;                // first in --check's list, of the whole loop; or nullptr
    int checkStatus;
};

// GL takes the marker's turn, radius and height as floats: FLT_MAX, 3.40282347e+38, is the last
// that stays finite, and 3.4028236e38 already rounds to infinity.
const char radiusCause[] = "line 291 holds the radius 1e+200";
const char beyondCause[] = "line 291 holds the radius 3.4028236e+38";
const char heightCause[] = "line 291 holds the height 1e+200";
// Taking out the drift from 0 to 1e39 leaves row 200 (line 201) at 0.222452 - 200 / 569 * 1e39.
const char driftCause[] =
    "lines 1 and 570 hold the heights 0 and 1e+39, whose drift, taken out of every row, leaves "
    "line 201's at -3.51493849e+38";
// Row 291 is no frame's; its height, infinite, is the orbit ring's highest.
const char ringCause[] = "line 292 holds the height inf, putting the orbit ring at inf";
// Every phase is scaled by 40 degrees over the last one: frame 1 turns by 0.125024 * 40 / 1e-300.
const char lastPhaseCause[] =
    "lines 11 and 570 hold the phases 0.125024 and 1e-300 (the last row's, by which every phase "
    "is scaled), turning frame 1's marker by 5.00096e+300 degrees";
const char stepCause[] =
    "lines 290 and 291 hold the phases 2.881499 and inf, whose step, frame 29's arrow, is inf";
const std::vector<std::string> whole;

// clang-format off
const NumbersCase numbersCases[] = {
    {"radius_1e200", 291, 1, "1e200", whole, radiusCause, radiusCause, 1},
    {"radius_just_beyond_a_float", 291, 1, "3.4028236e38", whole, beyondCause, beyondCause, 1},
    {"radius_of_the_largest_float", 291, 1, "3.4028235e38", whole, nullptr, nullptr, 0},
    {"radius_1e200_in_a_range", 291, 1, "1e200", {"--first", "20", "--last", "30"}, radiusCause,
     radiusCause, 1},
    // Row 290 is frames 29, 86, 143 and so on: not one of 100 to 110.
    {"radius_1e200_outside_the_range", 291, 1, "1e200", {"--first", "100", "--last", "110"},
     nullptr, radiusCause, 1},
    {"height_1e200", 291, 3, "1e200", whole, heightCause, heightCause, 1},
    {"heights_that_drift_beyond_a_float", 570, 3, "1e39", whole, driftCause, driftCause, 1},
    {"infinite_height_off_the_frames", 292, 3, "1e999", whole, ringCause, ringCause, 1},
    {"last_phase_1e_minus_300", 570, 2, "1e-300", whole, lastPhaseCause, lastPhaseCause, 1},
    // The wrap phase makes only the first frame's step, -5.688: --check finds it no phase one
    // step after the last, but a page shows it.
    {"wrap_phase_1e_minus_300", 571, 2, "1e-300", whole, nullptr, nullptr, 1},
    {"infinite_phase", 291, 2, "1e999", whole, stepCause, stepCause, 1},
};
// clang-format on

class PageOfNumbers : public CaseWithFolder<NumbersCase> {};

// The page refuses what --check finds in the frames it holds, naming the same line first, while
// the picture of a frame that holds it is made.
TEST_P(PageOfNumbers, NamesTheLineOfANumberItCannotShowAsCheckDoes) {
    writeBytes(folder / "data.dat", sampleWith(c.line, c.field, c.value));
    std::vector<std::string> args = {"--data", "data.dat", "p.html"};
    args.insert(args.begin(), c.frames.begin(), c.frames.end());
    const RenderRun page = runRender({args, folder.path()});
    const RenderRun check =
        runRender({{"--check", "--data", "data.dat"}, folder.path(), {"PATH=/nonexistent"}});
    const RenderRun picture = runRender(
        {{"--data", "data.dat", "--size", "64x48", "--frame", "29", "p.png"}, folder.path()});

    EXPECT_TRUE(ranWell(picture, "the picture"));
    EXPECT_TRUE(isPng(folder / "p.png"));
    EXPECT_EQ(exitCode(check), c.checkStatus) << check.out;
    const std::string finding =
        "\nnumbers a page (.html) cannot show, for it holds GL's floats only up to "
        "3.40282347e+38 and no number that is not finite:\n  ";
    if (c.found == nullptr) {
        EXPECT_EQ(check.out.find(finding), std::string::npos) << check.out;
    } else {
        EXPECT_NE(check.out.find(finding + c.found + "\n"), std::string::npos) << check.out;
    }
    if (c.refused == nullptr) {
        EXPECT_TRUE(ranWell(page, "the page"));
        return;
    }
    // Data that holds such a number may hold more that the render warns of before it draws.
    RenderRun refused = page;
    const std::string warning = "orbit-viewer-render: warning: 'data.dat' may not be read as you";
    if (refused.err.rfind(warning, 0) == 0) refused.err.erase(0, refused.err.find('\n') + 1);
    EXPECT_TRUE(failedInOneLine(refused, 1,
                                std::string(c.refused) +
                                    ": a page cannot show it, for it holds GL's floats only up to "
                                    "3.40282347e+38 and no number that is not finite; correct "
                                    "the data file (orbit-viewer-render --check --data FILE "
                                    "lists every such line)\n"));
    EXPECT_EQ(folder.names(), (std::vector<std::string>{"data.dat", "p.png"}));
}

INSTANTIATE_TEST_SUITE_P(Data, PageOfNumbers, testing::ValuesIn(numbersCases), caseName);

// The page makes GLUT's sphere and cone from the calls it holds: the same strips, vertices and
// normals as the real library draws on a real X server.
TEST_F(Page, MakesGlutsSolidsAsTheLibraryDoes) {
    const RenderRun library = runTool({GLUT_SOLIDS_PATH});
    ASSERT_TRUE(ranWell(library, "glut_solids"));
    writeBytes(*folder / "solids.json", library.out);
    EXPECT_TRUE(ranWell(browse({"solids", *folder / "scene.html", *folder / "solids.json"}),
                        "the page's solids"));
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";
}

// ---- The controls ---------------------------------------------------------------------------

TEST_F(Page, StepsPlaysTurnsAndLinksAsItShould) {
    EXPECT_TRUE(ranWell(browse({"behaviour", *folder / "scene.html"}), "the page's behaviour"));
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";
}

// Addresses with broken escapes, frames the page does not hold and views that are none, as the
// page is opened and as its address changes: it draws what it can read, throws nothing.
TEST_F(Page, DrawsOnWhateverItsAddressHolds) {
    EXPECT_TRUE(ranWell(browse({"addresses", *folder / "scene.html"}), "the page's addresses"));
    EXPECT_EQ(leftoversAfter(5000), std::vector<std::string>{}) << "the browser is still running";
}
