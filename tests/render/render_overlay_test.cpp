// What the render draws over the scene when asked: the title (and later the readout, the values
// along the axes, the key and the marker's path), found where a reader looks for them: as text
// in the figure's file (SVG's <text>, the PDF's and EPS's text as pdftotext and Ghostscript read
// it), as antialiased lettering in a picture's pixels where it stands, and in a movie's frames;
// and the scene around it left as it is drawn without them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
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

// ---- The title in a picture -------------------------------------------------------------------

// A picture with the title differs from one without only in the band along its top, centred,
// with the antialiased edges of real lettering; the scene beneath is the same to the pixel, in
// the first picture of a run and in those after it (GL's state is put back after the title).
TEST(TitleInAPicture, IsLetteringAlongTheTopAndNothingElse) {
    TemporaryFolder folder;
    const int width = 640;
    const int height = 480;
    ASSERT_EQ(
        exitCode(runRender(
            {withData({"--size", "640x480", "--frames", "0,200", "plain-%d.png"}), folder.path()})),
        0);
    std::vector<std::string> titled = withData(
        {"--size", "640x480", "--frames", "0,200", "--title", "Orbit of run 7", "titled-%d.png"});
    const RenderRun run = runRender({titled, folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    const int band = static_cast<int>(3 * titleScale * textSize(height));
    for (const int frame : {0, 200}) {
        SCOPED_TRACE("frame " + std::to_string(frame));
        const Rgb plain = readRgb(folder / ("plain-" + std::to_string(frame) + ".png"));
        const Rgb marked = readRgb(folder / ("titled-" + std::to_string(frame) + ".png"));
        ASSERT_EQ(marked.width, width);
        const Difference d = differenceOf(plain, marked);
        EXPECT_GT(d.count, 200);
        EXPECT_GT(d.partial, d.count / 10) << "edges not antialiased";
        EXPECT_GE(d.top, textSize(height) / 2);
        EXPECT_LT(d.bottom, band);
        EXPECT_NEAR((d.left + d.right) / 2.0, width / 2.0, width * 0.02);
    }
}

// ---- The title in a figure --------------------------------------------------------------------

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

struct FigureTitleCase {
    const char* name;
    const char* file;
    const char* found;  // as the figure's reader gives it back
};

// The characters that the formats quote (XML's &, < and >; PostScript's and PDF's parentheses and
// backslash) come back as given.
const FigureTitleCase figureTitleCases[] = {
    {"svg", "f.svg", "Run (7) &amp; &lt;b&gt; \\ a"},
    {"pdf", "f.pdf", "Run (7) & <b> \\ a"},
    {"eps", "f.eps", "Run (7) & <b> \\ a"},
};

class TitleInAFigure : public CaseWithFolder<FigureTitleCase> {};

TEST_P(TitleInAFigure, IsTextAReaderFinds) {
    const RenderRun run = runRender(
        {withData({"--frame", "200", "--title", "Run (7) & <b> \\ a", c.file}), folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_NE(figureText(folder / c.file).find(c.found), std::string::npos)
        << figureText(folder / c.file);
}

INSTANTIATE_TEST_SUITE_P(Formats, TitleInAFigure, testing::ValuesIn(figureTitleCases), caseName);

// A column-wide figure's text is 7 points, the least a printed figure's may be.
TEST(TitleInAFigure, IsAtLeastSevenPoints) {
    TemporaryFolder folder;
    const RenderRun run =
        runRender({withData({"--size", "252x189", "--title", "Run 7", "f.svg"}), folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    const std::string svg = readFile(folder / "f.svg");
    const std::size_t size = svg.find("font-size=\"", svg.find("<text"));
    ASSERT_NE(size, std::string::npos);
    EXPECT_GE(std::atof(svg.c_str() + size + 11), 7.0);
}
