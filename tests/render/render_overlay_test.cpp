// What the render draws over the scene when asked: the title, the readout, the values along the
// axes, the key and the marker's path, found where a reader
// looks for them: as text in the figure's file (SVG's <text>, the PDF's and EPS's text as pdftotext
// and Ghostscript read it), as antialiased lettering in a picture's pixels where it stands, and in
// a movie's frames; the readout following a movie's frames; and the scene around it left as it is
// drawn without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

// The text's em is 1/40 of the height, at least 7; the title's 1.4 times that, one em below the
// top: its ink lies within the top three title ems.
constexpr double textShare = 1.0 / 40;
constexpr int smallestText = 7;
constexpr double titleScale = 1.4;

static int textSize(int height) {
    return std::max(smallestText, static_cast<int>(height * textShare + 0.999));
}

static std::vector<std::string> withData(std::vector<std::string> args) {
    args.insert(args.begin(), {"--data", SAMPLE_DATA_PATH});
    return args;
}

struct Rgb {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> pixels;  // rows from the top
    int at(int x, int y, int c) const {
        return pixels[3 * (static_cast<std::size_t>(y) * width + x) + c];
    }
};

static Rgb readRgb(const std::string& path) {
    Rgb image;
    std::string error;
    EXPECT_TRUE(readPng(path, &image.width, &image.height, &image.pixels, &error)) << error;
    return image;
}

// The pixels that differ between two pictures of one size: how many, and their box.
struct Difference {
    int count = 0;
    int partial = 0;  // of them, lettering's edges: neither the ground nor the text's full shade
    int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
};

static Difference differenceOf(const Rgb& plain, const Rgb& marked) {
    Difference d;
    for (int y = 0; y < plain.height; ++y) {
        for (int x = 0; x < plain.width; ++x) {
            bool differs = false;
            for (int c = 0; c < 3; ++c)
                differs = differs || plain.at(x, y, c) != marked.at(x, y, c);
            if (!differs) continue;
            ++d.count;
            const int shade = marked.at(x, y, 0);
            if (shade > 40 && shade < 215) ++d.partial;
            d.left = std::min(d.left, x);
            d.right = std::max(d.right, x);
            d.top = std::min(d.top, y);
            d.bottom = std::max(d.bottom, y);
        }
    }
    return d;
}

// ---- Text in a picture ------------------------------------------------------------------------

// Where an option's lettering may stand in a 640x480 picture, in pixels from the top left.
struct PictureTextCase {
    const char* name;
    std::vector<std::string> option;
    int left, top, right, bottom;  // the box it lies within
    bool centred;                  // about the middle of the picture's width
    bool lettering = true;         // antialiased text, not only GL's lines
};

constexpr int pictureWidth = 640;
constexpr int pictureHeight = 480;
const int em = textSize(pictureHeight);  // 12

const PictureTextCase pictureTextCases[] = {
    // Along the top, one em below it, centred.
    {"title",
     {"--title", "Orbit of run 7"},
     0,
     em / 2,
     pictureWidth,
     static_cast<int>(3 * titleScale * em),
     true},
    // In the bottom left corner, one em from both edges.
    {"readout",
     {"--readout"},
     em / 2,
     pictureHeight - 3 * em,
     pictureWidth / 2,
     pictureHeight - em / 2,
     false},
    // Along the top left, three lines of an em and a half.
    {"legend", {"--legend"}, em / 2, em / 2, pictureWidth, 6 * em, false},
    // About the ring (1.35 units of 80 pixels) and the marker's heights.
    {"path",
     {"--path"},
     pictureWidth / 2 - 150,
     pictureHeight / 2 - 150,
     pictureWidth / 2 + 150,
     pictureHeight / 2 + 150,
     false,
     false},
    // About the axes, which reach 2 units (80 pixels each) from the middle, with their values
    // an em or two beyond.
    {"ticks",
     {"--ticks"},
     pictureWidth / 2 - 200,
     pictureHeight / 2 - 200,
     pictureWidth / 2 + 200,
     pictureHeight / 2 + 200,
     false},
};

class TextInAPicture : public CaseWithFolder<PictureTextCase> {};

// A picture with the text differs from one without only where the text stands, with the
// antialiased edges of real lettering; the scene beneath is the same to the pixel, in the first
// picture of a run and in those after it (GL's state is put back after the text).
TEST_P(TextInAPicture, IsLetteringWhereItStandsAndNothingElse) {
    ASSERT_EQ(
        exitCode(runRender(
            {withData({"--size", "640x480", "--frames", "0,200", "plain-%d.png"}), folder.path()})),
        0);
    std::vector<std::string> marked = withData({"--size", "640x480", "--frames", "0,200"});
    marked.insert(marked.end(), c.option.begin(), c.option.end());
    marked.push_back("marked-%d.png");
    const RenderRun run = runRender({marked, folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    for (const int frame : {0, 200}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Rgb plain = readRgb(folder / ("plain-" + std::to_string(frame) + ".png"));
        const Rgb lettered = readRgb(folder / ("marked-" + std::to_string(frame) + ".png"));
        ASSERT_EQ(lettered.width, pictureWidth);
        const Difference d = differenceOf(plain, lettered);
        EXPECT_GT(d.count, 200);
        if (c.lettering) {
            EXPECT_GT(d.partial, d.count / 10) << "edges not antialiased";
        }
        EXPECT_GE(d.left, c.left);
        EXPECT_GE(d.top, c.top);
        EXPECT_LT(d.right, c.right);
        EXPECT_LT(d.bottom, c.bottom);
        if (c.centred) {
            EXPECT_NEAR((d.left + d.right) / 2.0, pictureWidth / 2.0, pictureWidth * 0.02);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Options, TextInAPicture, testing::ValuesIn(pictureTextCases), caseName);

// ---- Text in a movie -------------------------------------------------------------------

// Every frame of a movie, decoded to RGB.
static std::vector<Rgb> movieFrames(const std::string& path, int width, int height) {
    const std::string bytes =
        runTool({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f", "rawvideo",
                 "-pix_fmt", "rgb24", "pipe:1"})
            .out;
    const std::size_t frameBytes = 3 * static_cast<std::size_t>(width) * height;
    std::vector<Rgb> frames;
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        frames.push_back({width, height, {bytes.begin() + at, bytes.begin() + at + frameBytes}});
    }
    return frames;
}

// The pixels of a box where two pictures differ by more than a movie's encoding changes a
// picture (a quarter of the range in a channel), as a letter that is not the same does.
constexpr int strongDifference = 64;
static int pixelsApart(const Rgb& a, const Rgb& b, int left, int top, int right, int bottom) {
    int count = 0;
    for (int y = top; y < bottom; ++y) {
        for (int x = left; x < right; ++x) {
            bool apart = false;
            for (int c = 0; c < 3; ++c) {
                apart = apart || std::abs(a.at(x, y, c) - b.at(x, y, c)) > strongDifference;
            }
            if (apart) ++count;
        }
    }
    return count;
}

struct MovieTextCase {
    const char* name;
    const char* option;
    const char* view;              // view 4 turns: its frames are read where the scene is
    int left, top, right, bottom;  // the box its text lies within
};

const MovieTextCase movieTextCases[] = {
    {"readout", "--readout", "1", 0, pictureHeight - 3 * em, pictureWidth / 2, pictureHeight},
    {"readout_view_4", "--readout", "4", 0, pictureHeight - 3 * em, pictureWidth / 2,
     pictureHeight},
    // Right of the key's symbols, whose pure reds and blues the encoding's halved colour blurs.
    {"legend", "--legend", "1", 3 * em, 0, pictureWidth * 3 / 4, 6 * em},
};

class TextInAMovie : public CaseWithFolder<MovieTextCase> {};

// A movie's frames after the first are read back only where they change: the text that changes
// with the frame is among it, so that each frame shows its own, as the picture of that frame does.
TEST_P(TextInAMovie, FollowsEveryFrame) {
    const RenderRun run = runRender({withData({"--size", "640x480", "--view", c.view, "--first",
                                               "10", "--last", "40", c.option, "m.mp4"}),
                                     folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    ASSERT_EQ(exitCode(runRender({withData({"--size", "640x480", "--view", c.view, "--frames",
                                            "10,40", c.option, "p-%d.png"}),
                                  folder.path()})),
              0);
    const std::vector<Rgb> frames = movieFrames(folder / "m.mp4", pictureWidth, pictureHeight);
    ASSERT_EQ(frames.size(), 31u);
    const Rgb first = readRgb(folder / "p-10.png");
    const Rgb last = readRgb(folder / "p-40.png");
    const int apart = pixelsApart(first, last, c.left, c.top, c.right, c.bottom);
    EXPECT_GT(apart, 50);
    EXPECT_LT(pixelsApart(frames.front(), first, c.left, c.top, c.right, c.bottom), apart / 4);
    EXPECT_LT(pixelsApart(frames.back(), last, c.left, c.top, c.right, c.bottom), apart / 4);
}

INSTANTIATE_TEST_SUITE_P(Options, TextInAMovie, testing::ValuesIn(movieTextCases), caseName);

// ---- Text in a figure --------------------------------------------------------------------

// The figure's text as a reader's tool finds it: SVG's text elements, PDF's and EPS's extracted
// text.
static std::string figureText(const std::string& path) {
    const std::string extension = path.substr(path.rfind('.') + 1);
    if (extension == "svg") {
        const std::string svg = readFile(path);
        std::string texts;
        for (std::size_t at = svg.find("<text"); at != std::string::npos;
             at = svg.find("<text", at + 1)) {
            const std::size_t start = svg.find('>', at) + 1;
            texts += svg.substr(start, svg.find("</text>", start) - start) + "\n";
        }
        return texts;
    }
    if (extension == "pdf") return runTool({"pdftotext", path, "-"}).out;
    return runTool({"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=txtwrite",
                    "-sOutputFile=-", path})
        .out;
}

// The frame table as --table writes it (frame,sector,line,radius,azimuth_degrees,height,
// phase_step,arrow_length): each row's fields as text.
static std::vector<std::vector<std::string>> frameTable(const TemporaryFolder& folder) {
    const RenderRun run = runRender({withData({"--table", "t.csv"}), folder.path()});
    EXPECT_EQ(exitCode(run), 0) << run.err;
    std::vector<std::vector<std::string>> rows;
    const std::string table = readFile(folder / "t.csv");
    for (std::size_t at = table.find('\n') + 1; at < table.size(); at = table.find('\n', at) + 1) {
        const std::string row = table.substr(at, table.find('\n', at) - at);
        std::vector<std::string> fields;
        for (std::size_t f = 0;; f = row.find(',', f) + 1) {
            fields.push_back(row.substr(f, row.find(',', f) - f));
            if (row.find(',', f) == std::string::npos) break;
        }
        rows.push_back(fields);
    }
    return rows;
}

static std::string threeDigits(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3g", value);
    return text;
}

// The text a figure of frame 200 must hold: @LINE@ for its sample's line, @STEP@ for its phase
// step, @LONGEST@ for the step of the loop's longest arrow, to three significant digits.
static std::string expected(std::string text, const TemporaryFolder& folder) {
    const auto table = frameTable(folder);
    double longest = 0;
    for (const auto& row : table) {
        const double step = std::atof(row[6].c_str());
        if (std::fabs(step) > std::fabs(longest)) longest = step;
    }
    const std::pair<const char*, std::string> marks[] = {
        {"@LINE@", table[200][2]},
        {"@STEP@", threeDigits(std::atof(table[200][6].c_str()))},
        {"@LONGEST@", threeDigits(longest)}};
    for (const auto& mark : marks) {
        const std::size_t at = text.find(mark.first);
        if (at != std::string::npos) text.replace(at, std::strlen(mark.first), mark.second);
    }
    return text;
}

struct FigureTextCase {
    const char* name;
    const char* file;
    std::vector<std::string> option;
    const char* found;  // as the figure's reader gives it back, marks as expected() fills in
};

// The characters that the formats quote (XML's &, < and >; PostScript's and PDF's parentheses and
// backslash) come back as given. Frame 200 at 25 frames a second is at 8 s.
const FigureTextCase figureTextCases[] = {
    {"svg_title", "f.svg", {"--title", "Run (7) & <b> \\ a"}, "Run (7) &amp; &lt;b&gt; \\ a"},
    {"pdf_title", "f.pdf", {"--title", "Run (7) & <b> \\ a"}, "Run (7) & <b> \\ a"},
    {"eps_title", "f.eps", {"--title", "Run (7) & <b> \\ a"}, "Run (7) & <b> \\ a"},
    {"svg_readout", "f.svg", {"--readout"}, "frame 200, line @LINE@, t = 8.00 s"},
    {"pdf_readout", "f.pdf", {"--readout"}, "frame 200, line @LINE@, t = 8.00 s"},
    {"eps_readout", "f.eps", {"--readout"}, "frame 200, line @LINE@, t = 8.00 s"},
    {"pdf_ticks", "f.pdf", {"--ticks"}, "-2"},
    {"eps_ticks", "f.eps", {"--ticks"}, "-2"},
    {"svg_legend_marker", "f.svg", {"--legend"}, "marker: line @LINE@ of dat.dat, frame 200"},
    {"pdf_legend_arrow",
     "f.pdf",
     {"--legend"},
     "arrow: phase step @STEP@ (longest arrow: @LONGEST@)"},
    {"eps_legend_ring", "f.eps", {"--legend"}, "ring: radius 1.35"},
};

class TextInAFigure : public CaseWithFolder<FigureTextCase> {};

TEST_P(TextInAFigure, IsTextAReaderFinds) {
    std::vector<std::string> args = withData({"--frame", "200"});
    args.insert(args.end(), c.option.begin(), c.option.end());
    args.push_back(c.file);
    const RenderRun run = runRender({args, folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    const std::string found = expected(c.found, folder);
    const std::string text = figureText(folder / c.file);
    EXPECT_NE(text.find(found), std::string::npos) << found << " not in:\n" << text;
}

INSTANTIATE_TEST_SUITE_P(Options, TextInAFigure, testing::ValuesIn(figureTextCases), caseName);

// Each of the three axes has its four values, as text of their own, in view 1 where none is seen
// end-on.
TEST(TicksInAFigure, AreFourValuesOnEachAxis) {
    TemporaryFolder folder;
    ASSERT_EQ(
        exitCode(runRender({withData({"--frame", "200", "--ticks", "f.svg"}), folder.path()})), 0);
    const std::string texts = figureText(folder / "f.svg");
    for (const char* value : {"-2", "-1", "1", "2"}) {
        int count = 0;
        for (std::size_t at = 0;
             (at = texts.find(std::string(value) + "\n", at)) != std::string::npos; ++at) {
            if (at == 0 || texts[at - 1] == '\n') ++count;
        }
        EXPECT_EQ(count, 3) << value;
    }
}

// The path joins the 513 frames' places with segments of its own colour (light red, 1, 0.55,
// 0.55, on black), which the figure keeps as lines, a few hidden or split where the scene crosses
// them.
TEST(PathInAFigure, IsALineThroughEveryFrame) {
    TemporaryFolder folder;
    ASSERT_EQ(exitCode(runRender({withData({"--frame", "200", "--path", "f.svg"}), folder.path()})),
              0);
    const std::string svg = readFile(folder / "f.svg");
    int segments = 0;
    for (std::size_t at = 0; (at = svg.find("stroke=\"#ff8c8c\"", at)) != std::string::npos; ++at) {
        ++segments;
    }
    EXPECT_GE(segments, 480);
}

// A figure's title stands centred over the page as a reader's tool finds it: gl2ps puts a
// PDF's text where its line starts whatever alignment it is told, so the render centres it.
TEST(TitleInAFigure, IsCentredOnThePage) {
    for (const char* file : {"f.pdf", "f.eps"}) {
        SCOPED_TRACE(file);
        TemporaryFolder folder;
        const RenderRun run =
            runRender({withData({"--size", "252x252", "--title", "Frame 200 of the sample", file}),
                       folder.path()});
        ASSERT_EQ(exitCode(run), 0) << run.err;
        std::string pdf = folder / file;
        if (std::string(file) == "f.eps") {
            pdf = folder / "f-eps.pdf";
            ASSERT_EQ(exitCode(runTool({"ps2pdf", "-dEPSCrop", folder / file, pdf})), 0);
        }
        const std::string words = runTool({"pdftotext", "-bbox", pdf, "-"}).out;
        double left = 1e9;
        double right = -1e9;
        for (std::size_t at = words.find("<word"); at != std::string::npos;
             at = words.find("<word", at + 1)) {
            left = std::min(left, std::atof(words.c_str() + words.find("xMin=\"", at) + 6));
            right = std::max(right, std::atof(words.c_str() + words.find("xMax=\"", at) + 6));
        }
        ASSERT_LT(left, right) << words;
        EXPECT_NEAR((left + right) / 2, 126.0, 1.5) << left << " to " << right;
    }
}

// A column-wide figure's text is 7 points, the least a printed figure's may be.
TEST(TextInAFigure, IsAtLeastSevenPoints) {
    TemporaryFolder folder;
    const RenderRun run =
        runRender({withData({"--size", "252x189", "--title", "Run 7", "f.svg"}), folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    const std::string svg = readFile(folder / "f.svg");
    const std::size_t size = svg.find("font-size=\"", svg.find("<text"));
    ASSERT_NE(size, std::string::npos);
    EXPECT_GE(std::atof(svg.c_str() + size + 11), 7.0);
}
