// orbit-viewer-render's vector figures (SVG, PDF, EPS) against its own PNG of the same frame, view
// and size: each figure is rasterised by a Debian tool at that size (rsvg-convert, pdftoppm,
// Ghostscript) and must show the marker, the arrow, the ring and the axes where the PNG does, on
// the same black background, with the negative axis halves dashed; each file must be valid for
// its format at the asked size. Also: the limits of frame, view and size, refused requests, and
// writes that fail.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "picture_features.h"
#include "render_runner.h"
#include "tests/support/named_case.h"

// The default size, at which line widths and dashes are the viewer's own in both: at any other a
// figure's lines scale to fractions of a point that GL rounds to whole pixels. The marker is some
// 300 pixels, the arrow seen end-on some 32.
constexpr int figureWidth = 1024;
constexpr int figureHeight = 768;
constexpr int pixelsPerUnit = figureHeight / 6;  // the shorter side shows 6 scene units

// Pixel tolerance. GL lights the pixels whose centres a primitive covers (a wide line spans its
// width along x or y, not across the line); the rasterisers anti-alias every edge over the pixels
// it crosses. So an edge may land one pixel away, and a faint fringe may lie beside a line:
// every pixel of a feature in one image must have one of the same feature within one pixel in
// the other.
constexpr int nearPixels = 1;
// Shares of a feature's pixels that must be matched so. The filled shapes match almost all; of
// the axes up to a quarter may miss because their dashes start where the BSP sort splits a line,
// not at the line's far end as GL's stipple does, and a 1-pixel line anti-aliased over two rows
// has more pixels than GL's.
constexpr double shapeShare = 0.95;  // the marker and the arrow
constexpr double lineShare = 0.75;   // the ring and the axes, letters included
// Inside a shape, away from its edges, the figure must show it at the very same pixels: a line
// that the sort draws in front of the shape shows there (a sort by mean depth draws the z axis
// over the whole arrow and leaves about half of its inside). A dash may lie over the shape where
// the picture has a gap: 6% of the arrow in the frame whose arrow points down.
constexpr double insideShare = 0.9;
// The ring's ink (its pixels' brightness added up) in the figure per ink in the picture. A line
// of GL's is as wide as asked along x or y, a vector line across itself, which gives the figure up
// to 1.4 times the ink on a slanted line; the rasterisers' fringes add some more. A ring of the
// default width, 1 instead of 2, falls below 0.8 in every frame here.
constexpr double leastInk = 0.8;
constexpr double mostInk = 1.6;
constexpr double backgroundShare = 0.995;

static bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

static std::string sizeText(int width, int height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// ---- Formats --------------------------------------------------------------------------------

struct Format {
    const char* name;
    const char* extension;
};

const Format svg = {"svg", ".svg"};
const Format pdf = {"pdf", ".pdf"};
const Format eps = {"eps", ".eps"};
const Format formats[] = {svg, pdf, eps};

// Test names of a format crossed with a table of cases: "svg_<case>".
template <typename Case>
std::string formatAndCaseName(const testing::TestParamInfo<std::tuple<Format, Case>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

static bool isFormat(const Format& format, const Format& other) {
    return std::string(format.name) == other.name;
}

static testing::AssertionResult ranWell(const RenderRun& run, const std::string& what) {
    if (exitCode(run) == 0) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << what << ": wait status " << run.waitStatus << ", stderr: " << run.err;
}

// The figure as pixels, one per point (72 dots per inch); anti-aliased as each tool does.
// Each format's rasteriser at dpi dots per inch, into png; with alpha, what the figure leaves
// without a ground stays transparent (rsvg-convert always leaves it so).
static testing::AssertionResult runRasteriser(const Format& format, const std::string& figure,
                                              const std::string& png, const std::string& dpi,
                                              bool alpha) {
    RenderRun run;
    if (isFormat(format, svg)) {
        run = runTool({"rsvg-convert", "--dpi-x", dpi, "--dpi-y", dpi, "--format", "png",
                       "--output", png, figure});
    } else if (isFormat(format, pdf)) {
        const std::string prefix = png.substr(0, png.size() - 4);  // both add ".png"
        run = alpha ? runTool({"pdftocairo", "-png", "-transp", "-singlefile", "-r", dpi, figure,
                               prefix})
                    : runTool({"pdftoppm", "-r", dpi, "-png", "-singlefile", figure, prefix});
    } else {
        run = runTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE",
                       alpha ? "-sDEVICE=pngalpha" : "-sDEVICE=png16m", "-r" + dpi, "-dEPSCrop",
                       "-dGraphicsAlphaBits=4", "-sOutputFile=" + png, figure});
    }
    return ranWell(run, std::string("rasterising ") + format.name);
}

static testing::AssertionResult rasterise(const Format& format, const std::string& figure,
                                          const std::string& png, Raster* raster) {
    const testing::AssertionResult ran = runRasteriser(format, figure, png, "72", false);
    if (!ran) return ran;
    return readRaster(png, raster);
}

// The number after label in text (as pdfinfo and Ghostscript print them); NAN when absent.
static double numberAfter(const std::string& text, const std::string& label, int skip = 0) {
    std::size_t at = text.find(label);
    if (at == std::string::npos) return NAN;
    const char* next = text.c_str() + at + label.size();
    double value = NAN;
    for (int i = 0; i <= skip; ++i) {
        char* end = nullptr;
        value = std::strtod(next, &end);
        if (end == next) return NAN;
        next = end;
        while (*next == ' ' || *next == 'x') ++next;
    }
    return value;
}

// Whether the file is valid for its format, with a page of width x height points. The raster of
// each (made at 72 dots per inch) must have that size too; that is checked by the caller. An
// EPS's drawn box is measured only when asked: Ghostscript takes seconds on the extreme pages.
static testing::AssertionResult validFigure(const Format& format, const std::string& path,
                                            int width, int height, bool measureEps = true) {
    if (isFormat(format, svg)) {
        const RenderRun lint = runTool({"xmllint", "--noout", path});
        if (exitCode(lint) != 0 || !lint.err.empty()) {
            return testing::AssertionFailure() << "xmllint: " << lint.err;
        }
    } else if (isFormat(format, pdf)) {
        const RenderRun info = runTool({"pdfinfo", path});
        if (exitCode(info) != 0) return testing::AssertionFailure() << "pdfinfo: " << info.err;
        if (numberAfter(info.out, "Pages:") != 1 || numberAfter(info.out, "Page size:") != width ||
            numberAfter(info.out, "Page size:", 1) != height) {
            return testing::AssertionFailure() << "pdfinfo: " << info.out;
        }
    } else {
        // The declared box, and the box of everything the page draws, as Ghostscript measures it:
        // the background fills the page, so the two must agree to within half a point.
        const std::string text = readFile(path);
        const std::string box =
            "%%BoundingBox: 0 0 " + std::to_string(width) + " " + std::to_string(height) + "\n";
        if (text.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0) != 0 || !contains(text, box)) {
            return testing::AssertionFailure()
                   << "no EPS header with " << box << "in " << text.substr(0, 400);
        }
        if (!measureEps) return testing::AssertionSuccess();
        const RenderRun measured = runTool(
            {"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=bbox", "-dEPSCrop", path});
        const double drawn[4] = {numberAfter(measured.err, "%%HiResBoundingBox:", 0),
                                 numberAfter(measured.err, "%%HiResBoundingBox:", 1),
                                 numberAfter(measured.err, "%%HiResBoundingBox:", 2),
                                 numberAfter(measured.err, "%%HiResBoundingBox:", 3)};
        const double declared[4] = {0, 0, static_cast<double>(width), static_cast<double>(height)};
        for (int i = 0; i < 4; ++i) {
            if (!(std::fabs(drawn[i] - declared[i]) <= 0.5)) {
                return testing::AssertionFailure() << "drawn box: " << measured.err;
            }
        }
    }
    return testing::AssertionSuccess();
}

// ---- Rendering ------------------------------------------------------------------------------

// Phases rise by 0.01 a sample but fall by 0.02 at sample 100, the sample of frame 10: that
// frame's arrow points down, 1.25 long (the largest rise, 0.04, would be 2.5).
static std::string fallingPhaseFile() {
    std::string text;
    double phase = 0;
    for (int i = 0; i <= 570; ++i) {
        if (i > 0) phase += i == 100 ? -0.02 : i == 101 ? 0.04 : 0.01;
        char line[64];
        std::snprintf(line, sizeof line, "%d,1.35,%.6f,0\n", i + 1, phase);
        text += line;
    }
    return text;
}

// orbit-viewer-render with these options, the data file and the output's name last.
static RenderRun render(std::vector<std::string> options, const std::string& data,
                        const std::string& output, const TemporaryFolder& folder) {
    options.insert(options.end(), {"--data", data, output});
    return runRender({options, folder.path(), {}});
}

static std::vector<std::string> withSize(std::vector<std::string> options, int width, int height) {
    options.insert(options.end(), {"--size", sizeText(width, height)});
    return options;
}

// Renders the figure and the PNG of the same request, checks the figure's validity and returns
// both as pixels.
static testing::AssertionResult figureAndPicture(const Format& format,
                                                 const std::vector<std::string>& options,
                                                 const std::string& data,
                                                 const TemporaryFolder& folder, Raster* figure,
                                                 Raster* picture) {
    const std::string figureName = std::string("figure") + format.extension;
    const std::vector<std::string> sized = withSize(options, figureWidth, figureHeight);
    testing::AssertionResult ok = ranWell(render(sized, data, figureName, folder), figureName);
    if (ok) ok = ranWell(render(sized, data, "picture.png", folder), "picture.png");
    if (ok) ok = validFigure(format, folder / figureName, figureWidth, figureHeight);
    if (ok) ok = rasterise(format, folder / figureName, folder / "figure.png", figure);
    if (ok) ok = readRaster(folder / "picture.png", picture);
    if (ok && (figure->width != figureWidth || figure->height != figureHeight)) {
        ok = testing::AssertionFailure()
             << "the figure rasterised at 72 dpi is " << figure->width << "x" << figure->height;
    }
    return ok;
}

// ---- The figure shows what the picture shows ------------------------------------------------

struct FrameCase {
    const char* name;
    std::vector<std::string> options;
    bool fallingPhase;  // the data file with a downward arrow at frame 10, else the sample
};

const FrameCase frameCases[] = {
    {"startup_frame_view_1", {}, false},
    {"frame_200_view_2", {"--frame", "200", "--view", "2"}, false},
    {"arrow_down_frame_10_view_1", {"--frame", "10"}, true},
};

class FigureMatchesPicture : public testing::TestWithParam<std::tuple<Format, FrameCase>> {};

TEST_P(FigureMatchesPicture, InEveryFeatureAndIsValid) {
    const auto& [format, c] = GetParam();
    TemporaryFolder folder;
    std::string data = SAMPLE_DATA_PATH;
    if (c.fallingPhase) {
        data = folder / "falling phase.txt";
        writeBytes(data, fallingPhaseFile());
    }
    Raster figure;
    Raster picture;
    ASSERT_TRUE(figureAndPicture(format, c.options, data, folder, &figure, &picture));

    for (int f = 0; f < featureCount; ++f) {
        const Feature feature = static_cast<Feature>(f);
        const double share = feature == marker || feature == arrow ? shapeShare : lineShare;
        const Match shown = matchFeature(picture, figure, feature, nearPixels);
        const Match drawn = matchFeature(figure, picture, feature, nearPixels);
        ASSERT_GE(shown.pixels, 10) << featureNames[f] << " is not in the picture";
        EXPECT_GE(shown.share(), share) << featureNames[f] << ": " << shown.matched << " of "
                                        << shown.pixels << " picture pixels in the figure";
        EXPECT_GE(drawn.share(), share) << featureNames[f] << ": " << drawn.matched << " of "
                                        << drawn.pixels << " figure pixels in the picture";
    }
    for (const Feature shape : {marker, arrow}) {
        const double inside = interiorShare(picture, figure, shape);
        if (inside >= 0) {
            EXPECT_GE(inside, insideShare) << featureNames[shape] << " is covered";
        }
    }
    const double ringInk = matchFeature(figure, picture, ring, nearPixels).ink /
                           matchFeature(picture, figure, ring, nearPixels).ink;
    EXPECT_GE(ringInk, leastInk) << "the ring is thinner than in the picture";
    EXPECT_LE(ringInk, mostInk) << "the ring is wider than in the picture";
    EXPECT_GE(backgroundKept(picture, figure), backgroundShare);
    if (c.fallingPhase) {
        // View 1 shows z upwards; the origin is the middle of the picture.
        EXPECT_GT(meanRow(picture, arrow), figureHeight / 2 + 10) << "not down in the picture";
        EXPECT_GT(meanRow(figure, arrow), figureHeight / 2 + 10) << "not down in the figure";
    }
}

INSTANTIATE_TEST_SUITE_P(Frames, FigureMatchesPicture,
                         testing::Combine(testing::ValuesIn(formats),
                                          testing::ValuesIn(frameCases)),
                         formatAndCaseName<FrameCase>);

// ---- Dashed negative halves -----------------------------------------------------------------

// Which columns of the rows about the x axis show the axes' white, from column first to last.
static std::vector<bool> axisRow(const Raster& image, int first, int last) {
    std::vector<bool> lit;
    const int middle = image.height / 2;  // the x axis lies on the border of two rows
    for (int x = first; x <= last; ++x) {
        bool any = false;
        for (int y = middle - 2; y <= middle + 1; ++y)
            any = any || featureOf(image.at(x, y)) == neutral;
        lit.push_back(any);
    }
    return lit;
}

static double litShare(const std::vector<bool>& lit) {
    return static_cast<double>(std::count(lit.begin(), lit.end(), true)) / lit.size();
}

// The runs of lit columns.
static int dashes(const std::vector<bool>& lit) {
    int runs = 0;
    for (std::size_t i = 0; i < lit.size(); ++i) runs += lit[i] && (i == 0 || !lit[i - 1]);
    return runs;
}

class DashedAxis : public testing::TestWithParam<Format> {};

// View 2 looks down the z axis: the x axis runs through the middle of the picture, 2 units to
// either side, its negative half dashed 8 pixels on and 8 off (GL counts them along x, the figure
// along the line, which here is the same). Frame 28 keeps the marker off the axis; the ring
// crosses it at 1.35 units.
TEST_P(DashedAxis, OnItsNegativeHalfOnly) {
    const Format& format = GetParam();
    TemporaryFolder folder;
    Raster figure;
    Raster picture;
    ASSERT_TRUE(figureAndPicture(format, {"--frame", "28", "--view", "2"}, SAMPLE_DATA_PATH, folder,
                                 &figure, &picture));
    const int origin = figureWidth / 2;
    const int reach = 2 * pixelsPerUnit;
    for (const Raster* image : {&picture, &figure}) {
        const char* which = image == &picture ? "picture" : "figure";
        // Clear of the letters seen edge-on near the origin (out to 0.26 units) and at the ends.
        const std::vector<bool> negative =
            axisRow(*image, origin - reach + 2, origin - pixelsPerUnit * 7 / 40);
        const std::vector<bool> positive =
            axisRow(*image, origin + pixelsPerUnit * 9 / 40, origin + reach - 2);
        EXPECT_GE(dashes(negative), 6) << which;
        EXPECT_GE(litShare(negative), 0.3) << which;
        EXPECT_LE(litShare(negative), 0.7) << which;
        EXPECT_GE(litShare(positive), 0.9) << which << ": the positive half is not solid";
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, DashedAxis, testing::ValuesIn(formats), caseName);

// ---- Limits ---------------------------------------------------------------------------------

struct LimitCase {
    const char* name;
    std::vector<std::string> options;
    int width;
    int height;
};

const LimitCase limitCases[] = {
    {"frame_512_view_4_16x8192", {"--frame", "512", "--view", "4"}, 16, 8192},
    {"frame_0_view_1_8192x16", {"--frame", "0", "--view", "1"}, 8192, 16},
    {"startup_view_3_16x16", {"--view", "3"}, 16, 16},
};

class FigureAtLimits : public testing::TestWithParam<std::tuple<Format, LimitCase>> {};

TEST_P(FigureAtLimits, IsValidAtItsSize) {
    const auto& [format, c] = GetParam();
    TemporaryFolder folder;
    const std::string name = std::string("figure") + format.extension;
    ASSERT_TRUE(ranWell(
        render(withSize(c.options, c.width, c.height), SAMPLE_DATA_PATH, name, folder), name));
    EXPECT_TRUE(validFigure(format, folder / name, c.width, c.height, false));
    Raster raster;
    ASSERT_TRUE(rasterise(format, folder / name, folder / "figure.png", &raster));
    EXPECT_EQ(raster.width, c.width);
    EXPECT_EQ(raster.height, c.height);
    std::vector<std::string> made = {name, "figure.png"};
    std::sort(made.begin(), made.end());
    EXPECT_EQ(folder.names(), made);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Sizes, FigureAtLimits,
                         testing::Combine(testing::ValuesIn(formats),
                                          testing::ValuesIn(limitCases)),
                         formatAndCaseName<LimitCase>);

// ---- Refusals and failed writes -------------------------------------------------------------

constexpr char oldFile[] = "somebody's old figure, to be kept as it is";

struct FailureCase {
    const char* name;
    std::vector<std::string> options;
    const char* limit;  // a file-size limit for prlimit; nullptr for none, "made-1" for all but
                        // the last byte of the file this render makes
    int status;
    const char* says;
};

// The limit also holds for Xvfb, which writes a keyboard map of a few KiB.
const FailureCase failureCases[] = {
    {"existing_output", {}, nullptr, 1, "exists: give --force to replace it"},
    {"movie_options", {"--first", "3", "--fps", "30"}, nullptr, 2, "are for movies"},
    {"file_size_limit", {"--force"}, "--fsize=16384", 1, "File too large"},
    {"limit_one_byte_short", {"--force"}, "made-1", 1, "File too large"},
};

class FailedFigure : public testing::TestWithParam<std::tuple<Format, FailureCase>> {};

// Status, one line that says why, the old file untouched, nothing else in the folder.
TEST_P(FailedFigure, SaysWhyAndKeepsTheOldFile) {
    const auto& [format, c] = GetParam();
    TemporaryFolder folder;
    const std::string name = std::string("figure") + format.extension;
    std::string limit = c.limit != nullptr ? c.limit : "";
    if (limit == "made-1") {
        TemporaryFolder roomy;
        ASSERT_TRUE(ranWell(render({}, SAMPLE_DATA_PATH, name, roomy), name));
        limit = "--fsize=" + std::to_string(readFile(roomy / name).size() - 1);
    }
    writeBytes(folder / name, oldFile);
    std::vector<std::string> args = c.options;
    args.insert(args.end(), {"--data", SAMPLE_DATA_PATH, name});
    RenderCommand command(args, folder.path());
    if (!limit.empty()) command.prefix = {"prlimit", limit, "--"};

    const RenderRun run = runRender(command);

    EXPECT_EQ(exitCode(run), c.status) << run.err;
    EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
    EXPECT_TRUE(contains(run.err, c.says)) << run.err;
    EXPECT_EQ(readFile(folder / name), oldFile);
    EXPECT_EQ(folder.names(), std::vector<std::string>{name});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Requests, FailedFigure,
                         testing::Combine(testing::ValuesIn(formats),
                                          testing::ValuesIn(failureCases)),
                         formatAndCaseName<FailureCase>);

// --force replaces the old file with a whole figure.
TEST(ForcedFigure, ReplacesTheOldFile) {
    TemporaryFolder folder;
    writeBytes(folder / "taken.pdf", oldFile);
    const RenderRun run =
        render({"--force", "--size", "64x48"}, SAMPLE_DATA_PATH, "taken.pdf", folder);
    ASSERT_TRUE(ranWell(run, "taken.pdf"));
    EXPECT_TRUE(validFigure(pdf, folder / "taken.pdf", 64, 48));
    EXPECT_EQ(folder.names(), std::vector<std::string>{"taken.pdf"});
}

// ---- Grounds, line weights and crops, in pictures and figures alike ---------------------------

const Format png = {"png", ".png"};
const Format everyKind[] = {png, svg, pdf, eps};

// The file as RGBA pixels at dpi dots per inch (a picture as it is), the ground left transparent
// where the file has none.
static testing::AssertionResult rasteriseWithAlpha(const Format& format, const std::string& file,
                                                   const std::string& png, double dpi,
                                                   PngImage* image) {
    char resolution[32];
    std::snprintf(resolution, sizeof resolution, "%.4f", dpi);
    std::string read = file;
    if (!isFormat(format, ::png)) {
        read = png;
        const testing::AssertionResult ran = runRasteriser(format, file, png, resolution, true);
        if (!ran) return ran;
    }
    std::string error;
    if (!readPngWithAlpha(read, image, &error)) return testing::AssertionFailure() << error;
    return testing::AssertionSuccess();
}

static const unsigned char* pixelAt(const PngImage& image, int x, int y) {
    return &image.pixels[4 * (static_cast<std::size_t>(y) * image.width + x)];
}

// Renders frame 200 in view 1 as options ask and reads it back at 72 dots per inch, or at the
// resolution that makes it width pixels wide.
static testing::AssertionResult renderAndRead(const Format& format,
                                              const std::vector<std::string>& options,
                                              const std::string& name,
                                              const TemporaryFolder& folder, PngImage* image,
                                              int width = 0, int pageWidth = 0) {
    std::vector<std::string> args = {"--frame", "200"};
    args.insert(args.end(), options.begin(), options.end());
    const std::string file = name + format.extension;
    const testing::AssertionResult ran =
        ranWell(render(args, SAMPLE_DATA_PATH, file, folder), file);
    if (!ran) return ran;
    const double dpi = width == 0 ? 72.0 : 72.0 * width / pageWidth;
    return rasteriseWithAlpha(format, folder / file, folder / (name + "-raster.png"), dpi, image);
}

// A pixel's brightness over a ground of that shade, 0 to 255.
static int overGround(const unsigned char* p, int ground) {
    const int brightest = std::max({p[0], p[1], p[2]});
    return (brightest * p[3] + ground * (255 - p[3])) / 255;
}

static bool isRedAndOpaque(const unsigned char* p) {
    return p[3] == 255 && p[0] >= 128 && 4 * p[1] <= p[0] && 4 * p[2] <= p[0];
}

// Grey to the eye: the axes and the letters X, Y and Z.
static bool isNeutral(const unsigned char* p) {
    return std::abs(p[0] - p[1]) <= 24 && std::abs(p[1] - p[2]) <= 24;
}

struct GroundCase {
    const char* name;
    bool transparent;  // none, else white
};

const GroundCase groundCases[] = {{"white", false}, {"none", true}};

class OnAGround : public testing::TestWithParam<std::tuple<Format, GroundCase>> {};

// The ground at the corners; the marker red and opaque; the axes and letters grey lines that
// stand out from the ground: dark on white, and on no ground both on a white page and on black.
TEST_P(OnAGround, ShowsEveryPartOnIt) {
    const auto& [format, c] = GetParam();
    TemporaryFolder folder;
    PngImage image;
    // At the default size, where the axes are a whole point wide.
    ASSERT_TRUE(renderAndRead(format, {"--background", c.name}, "figure", folder, &image));
    ASSERT_EQ(image.width, 1024);
    ASSERT_EQ(image.height, 768);
    if (isFormat(format, png)) {
        EXPECT_EQ(image.hasAlpha, c.transparent);
    }
    for (const int y : {0, image.height - 1}) {
        for (const int x : {0, image.width - 1}) {
            const unsigned char* p = pixelAt(image, x, y);
            if (c.transparent) {
                EXPECT_EQ(p[3], 0) << "corner " << x << "," << y;
            } else {
                EXPECT_EQ(p[3], 255) << "corner " << x << "," << y;
                EXPECT_GE(std::min({p[0], p[1], p[2]}), 250) << "corner " << x << "," << y;
            }
        }
    }
    int red = 0;
    int lines = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            const unsigned char* p = pixelAt(image, x, y);
            red += isRedAndOpaque(p);
            if (!isNeutral(p) || p[3] < 128) continue;
            const bool onWhite = overGround(p, 255) <= 160;
            const bool onBlack = overGround(p, 0) >= 64;
            lines += c.transparent ? onWhite && onBlack : onWhite;
        }
    }
    EXPECT_GE(red, 100) << "the marker";
    EXPECT_GE(lines, 300) << "the axes and letters";
}

INSTANTIATE_TEST_SUITE_P(Grounds, OnAGround,
                         testing::Combine(testing::ValuesIn(everyKind),
                                          testing::ValuesIn(groundCases)),
                         formatAndCaseName<GroundCase>);

// The pixels brighter than faint on black, and their box: left, top, right, bottom (exclusive).
struct Lit {
    int count = 0;
    int box[4] = {0, 0, 0, 0};
};

static Lit litPixels(const PngImage& image) {
    Lit lit;
    int box[4] = {image.width, image.height, 0, 0};
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (overGround(pixelAt(image, x, y), 0) < faintest) continue;
            ++lit.count;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x + 1);
            box[3] = std::max(box[3], y + 1);
        }
    }
    std::copy(box, box + 4, lit.box);
    return lit;
}

// A picture or figure at sizes other than the default: its format, whether it is a picture, and
// the folder it is made in.
class Scaled : public testing::TestWithParam<Format> {
   protected:
    const Format& format = GetParam();
    const bool picture = isFormat(format, png);
    TemporaryFolder folder;
};

// A figure for a column (252x189 points) and one of 1024x768, both rasterised to 1024x768 pixels,
// light about as many pixels: the lines of the small one are a quarter as wide. A picture cannot
// be drawn finer than a pixel, so there one of 2048x1536 lights four times as many as 1024x768.
TEST_P(Scaled, LineWeightKeepsItsShare) {
    const int smallWidth = picture ? 1024 : 252;
    const int smallHeight = picture ? 768 : 189;
    const int largeWidth = picture ? 2048 : 1024;
    const int largeHeight = picture ? 1536 : 768;
    PngImage small;
    PngImage large;
    ASSERT_TRUE(renderAndRead(format, withSize({}, smallWidth, smallHeight), "small", folder,
                              &small, 1024, smallWidth));
    ASSERT_TRUE(renderAndRead(format, withSize({}, largeWidth, largeHeight), "large", folder,
                              &large, 1024, largeWidth));
    const double smallLit = litPixels(small).count * (picture ? 4.0 : 1.0);
    const double largeLit = litPixels(large).count;
    EXPECT_LE(std::max(smallLit, largeLit), std::min(smallLit, largeLit) * 4 / 3)
        << "lit pixels: " << smallLit << " small, " << largeLit << " large, at the same size";
}

struct CropCase {
    const char* name;
    const char* option;
    int margin;  // what it leaves around the drawing at 640x480
};

// A figure's box is that of its lines, and a dashed line may end in a gap of its dashes: 8 points
// at 768, 5 at 480.
constexpr int dashGap = 5;

const CropCase cropCases[] = {
    {"default_margin", "--crop", 5},  // 480 / 96
    {"no_margin", "--crop=0", 0},
    {"margin_of_20", "--crop=20", 20},
};

class Cropped : public testing::TestWithParam<std::tuple<Format, CropCase>> {};

// Against the whole picture: what is drawn is all there, drawn larger by as much as 640x480 allows
// with the margin around it (the lit box's growth on each side by the same factor), and the
// result is within 640x480 and reaches it on one side.
TEST_P(Cropped, IsTheDrawingAsLargeAsTheSizeAllowsWithTheMargin) {
    const auto& [format, c] = GetParam();
    TemporaryFolder folder;
    PngImage whole;
    PngImage cropped;
    ASSERT_TRUE(renderAndRead(format, withSize({}, 640, 480), "whole", folder, &whole));
    ASSERT_TRUE(renderAndRead(format, withSize({c.option}, 640, 480), "cropped", folder, &cropped));
    if (!isFormat(format, png)) {
        EXPECT_TRUE(validFigure(format, folder / (std::string("cropped") + format.extension),
                                cropped.width, cropped.height));
    }
    const Lit all = litPixels(whole);
    const Lit kept = litPixels(cropped);
    const int allWidth = all.box[2] - all.box[0];
    const int allHeight = all.box[3] - all.box[1];
    const double scale =
        std::min((640.0 - 2 * c.margin) / allWidth, (480.0 - 2 * c.margin) / allHeight);
    EXPECT_LE(cropped.width, 640);
    EXPECT_LE(cropped.height, 480);
    EXPECT_TRUE(cropped.width >= 639 || cropped.height >= 479)
        << sizeText(cropped.width, cropped.height);
    // A figure's box reaches past a dashed line's last dash by up to a gap, on either end.
    const double slack = 2 + (isFormat(format, png) ? 0 : 2 * dashGap);
    EXPECT_NEAR(kept.box[2] - kept.box[0], scale * allWidth, slack);
    EXPECT_NEAR(kept.box[3] - kept.box[1], scale * allHeight, slack);
    const int keptGaps[4] = {kept.box[0], kept.box[1], cropped.width - kept.box[2],
                             cropped.height - kept.box[3]};
    const int unlitEnd = isFormat(format, png) ? 0 : dashGap;
    for (int side = 0; side < 4; ++side) {
        EXPECT_GE(keptGaps[side], c.margin - 2) << "side " << side;
        EXPECT_LE(keptGaps[side], c.margin + 2 + unlitEnd) << "side " << side;
    }
}

INSTANTIATE_TEST_SUITE_P(Margins, Cropped,
                         testing::Combine(testing::ValuesIn(everyKind),
                                          testing::ValuesIn(cropCases)),
                         formatAndCaseName<CropCase>);

struct PictureCropCase {
    const char* name;
    const char* ground;
    const char* option;
    int margin;  // in pixels, at 640x480
    std::vector<std::string> text;
};

const PictureCropCase pictureCropCases[] = {
    {"black_default_margin", "black", "--crop", 5, {}},
    {"white_margin_of_20", "white", "--crop=20", 20, {}},
    {"none_no_margin", "none", "--crop=0", 0, {}},
    // The title sets the top, the readout the bottom and the key the left side.
    {"black_with_text", "black", "--crop", 5, {"--title", "Frame 200", "--readout", "--legend"}},
    {"white_with_a_title", "white", "--crop", 5, {"--title", "Frame 200"}},
};

class CroppedPicture : public CaseWithFolder<PictureCropCase> {};

// A picture is cut to the pixel: the box of every pixel that is not the ground (on no ground, not
// wholly transparent) and the margin around it. A pixel of pure blue on black or of yellow on
// white is drawn as much as any other.
TEST_P(CroppedPicture, IsItsDrawnBoxAndTheMarginExactly) {
    PngImage cropped;
    std::vector<std::string> options = {"--background", c.ground, c.option};
    options.insert(options.end(), c.text.begin(), c.text.end());
    ASSERT_TRUE(renderAndRead(png, withSize(options, 640, 480), "cropped", folder, &cropped));
    const bool transparent = std::string(c.ground) == "none";
    const int ground = std::string(c.ground) == "white" ? 255 : 0;
    int box[4] = {cropped.width, cropped.height, 0, 0};
    for (int y = 0; y < cropped.height; ++y) {
        for (int x = 0; x < cropped.width; ++x) {
            const unsigned char* p = pixelAt(cropped, x, y);
            const bool drawn =
                transparent ? p[3] != 0 : p[0] != ground || p[1] != ground || p[2] != ground;
            if (!drawn) continue;
            box[0] = std::min(box[0], x);
            box[1] = std::min(box[1], y);
            box[2] = std::max(box[2], x + 1);
            box[3] = std::max(box[3], y + 1);
        }
    }
    ASSERT_LT(box[0], box[2]) << "nothing is drawn";
    EXPECT_EQ(box[0], c.margin);
    EXPECT_EQ(box[1], c.margin);
    EXPECT_EQ(cropped.width - box[2], c.margin);
    EXPECT_EQ(cropped.height - box[3], c.margin);
}

INSTANTIATE_TEST_SUITE_P(Grounds, CroppedPicture, testing::ValuesIn(pictureCropCases), caseName);

// ---- --size as the result's size with --crop ---------------------------------------------------

// The scene of frame 200 in view 1 is about 1.07 times as wide as high: in 4:3 it reaches the
// height, in a square the width, in a tall size the width.
struct ResultCase {
    const char* name;
    Format format;
    int width, height;
    std::vector<std::string> options;
    bool reachesWidth;
};

const ResultCase resultCases[] = {
    {"column_figure", pdf, 252, 252, {"--background", "white"}, true},
    {"column_figure_of_4_by_3", pdf, 252, 189, {"--background", "white"}, false},
    {"column_picture_at_300_dpi", png, 1050, 1050, {"--dpi", "300", "--background", "white"}, true},
    {"picture_of_4_by_3", png, 1050, 788, {"--dpi", "300", "--background", "white"}, false},
    {"tall_svg", svg, 300, 800, {}, true},
    {"tall_eps", eps, 300, 800, {"--title", "Frame 200"}, true},
};

class CroppedToTheSize : public CaseWithFolder<ResultCase> {};

TEST_P(CroppedToTheSize, ReachesItOnOneSideAndNeverPassesIt) {
    std::vector<std::string> options = withSize(c.options, c.width, c.height);
    options.push_back("--crop");
    PngImage result;
    ASSERT_TRUE(renderAndRead(c.format, options, "result", folder, &result));
    if (!isFormat(c.format, png)) {
        EXPECT_TRUE(validFigure(c.format, folder / (std::string("result") + c.format.extension),
                                result.width, result.height));
    }
    const std::string size = sizeText(result.width, result.height);
    EXPECT_LE(result.width, c.width) << size;
    EXPECT_LE(result.height, c.height) << size;
    // To within a pixel: a picture's box is of whole pixels.
    if (c.reachesWidth) {
        EXPECT_GE(result.width, c.width - 1) << size;
        EXPECT_LT(result.height, c.height - 1) << size;
    } else {
        EXPECT_GE(result.height, c.height - 1) << size;
        EXPECT_LT(result.width, c.width - 1) << size;
    }
}

INSTANTIATE_TEST_SUITE_P(Crop, CroppedToTheSize, testing::ValuesIn(resultCases), caseName);

// The sizes of a figure's text, from its file: the number before each " Tf" of a PDF
// ("/F0 7 Tf"), after each font-size=" of an SVG.
static std::vector<double> textSizes(const std::string& text, bool inPdf) {
    const std::string mark = inPdf ? " Tf" : "font-size=\"";
    std::vector<double> sizes;
    for (std::size_t at = text.find(mark); at != std::string::npos; at = text.find(mark, at + 1)) {
        const std::size_t number = inPdf ? text.rfind(' ', at - 1) + 1 : at + mark.size();
        sizes.push_back(std::strtod(text.c_str() + number, nullptr));
    }
    return sizes;
}

// The text of a cropped figure is sized for the result, as a figure of its height has it (1/40 of
// it, at least 7 points; the title 1.4 times that, rounded), not for the larger drawing behind it.
struct ResultTextCase {
    const char* name;
    Format format;
    const char* size;
    double text, title;  // points
};

const ResultTextCase resultTextCases[] = {
    {"column_pdf", pdf, "252x189", 7, 10},
    {"svg_788_high", svg, "1050x788", 20, 28},  // 788 / 40, rounded up
};

class CroppedText : public CaseWithFolder<ResultTextCase> {};

TEST_P(CroppedText, IsSizedForTheResult) {
    const std::string file = std::string("figure") + c.format.extension;
    ASSERT_TRUE(ranWell(render({"--frame", "200", "--size", c.size, "--crop", "--title",
                                "Frame 200", "--readout", "--legend"},
                               SAMPLE_DATA_PATH, file, folder),
                        file));
    std::vector<double> sizes = textSizes(readFile(folder / file), isFormat(c.format, pdf));
    ASSERT_EQ(sizes.size(), 5u);  // the title, three lines of the key, the readout
    std::sort(sizes.begin(), sizes.end());
    EXPECT_EQ(sizes.front(), c.text);
    EXPECT_EQ(sizes[3], c.text);
    EXPECT_EQ(sizes.back(), c.title);
}

INSTANTIATE_TEST_SUITE_P(Crop, CroppedText, testing::ValuesIn(resultTextCases), caseName);

// 300 dots per inch are 11811 a metre, in the PNG's pHYs chunk; without --dpi there is none.
TEST(Resolution, IsWrittenIntoThePicture) {
    TemporaryFolder folder;
    PngImage tagged;
    PngImage plain;
    ASSERT_TRUE(renderAndRead(png, withSize({"--dpi", "300"}, 64, 48), "tagged", folder, &tagged));
    ASSERT_TRUE(renderAndRead(png, withSize({}, 64, 48), "plain", folder, &plain));
    EXPECT_EQ(tagged.dotsPerMetre, 11811);
    EXPECT_EQ(plain.dotsPerMetre, 0);
    EXPECT_EQ(tagged.pixels, plain.pixels);
}

// The image over a black page, as RGB for the feature tests.
static Raster overBlack(const PngImage& image) {
    Raster raster;
    raster.width = image.width;
    raster.height = image.height;
    for (std::size_t i = 0; i + 3 < image.pixels.size(); i += 4) {
        for (int c = 0; c < 3; ++c) {
            raster.rgb.push_back(
                static_cast<unsigned char>(image.pixels[i + c] * image.pixels[i + 3] / 255));
        }
    }
    return raster;
}

// The dashes on the negative x half in view 2, as DashedAxis counts them.
static int negativeDashes(const Raster& image) {
    const int unit = image.height / 6;
    const int origin = image.width / 2;
    return dashes(axisRow(image, origin - 2 * unit + 2, origin - unit * 7 / 40));
}

// Dashes scale with the lines: the negative x half holds as many of them (16 at 1024x768, 8
// pixels on and 8 off over 2 units of 128 pixels) in a 2048x1536 picture and in a 252x189-point
// figure rasterised to 1024x768 as at the default size. Unscaled, there would be twice as many,
// or a quarter.
TEST_P(Scaled, DashLengthFollowsTheSize) {
    const int width = picture ? 2048 : 252;
    const int height = picture ? 1536 : 189;
    PngImage usual;
    PngImage other;
    ASSERT_TRUE(renderAndRead(format, {"--frame", "28", "--view", "2"}, "usual", folder, &usual));
    ASSERT_TRUE(renderAndRead(format, withSize({"--frame", "28", "--view", "2"}, width, height),
                              "other", folder, &other, picture ? 0 : 1024, width));
    const int expected = negativeDashes(overBlack(usual));
    EXPECT_GE(expected, 12);
    EXPECT_NEAR(negativeDashes(overBlack(other)), expected, 2);
}

INSTANTIATE_TEST_SUITE_P(Formats, Scaled, testing::ValuesIn(everyKind), caseName);
