// What orbit-viewer-render draws reaches the file whatever the size: long thin pictures and movies
// show the scene, a picture the very middle of the same scene drawn twice as long (the scene keeps
// its scale and its lines their width by the shorter side). A drawing that is lost all the same is
// a failure, not a file.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

#ifndef LOST_DRAWING_SHIM_PATH
#error "LOST_DRAWING_SHIM_PATH must name the library that loses every drawing"
#endif

constexpr int centreReach = 2;        // pixels either side of the centre where the axes cross
constexpr int drawnAboveGround = 60;  // a drawn pixel's red + green + blue above the ground's
// Where a line's edge falls exactly between two pixels, the longer projection's rounding may give
// it to the other one: one pixel seen at 2048x40 (of about 100 drawn), none at the other sizes.
constexpr std::size_t tiedPixels = 2;

// ---- Pictures and movies as RGB --------------------------------------------------------------

struct Rgb24 {
    int width = 0;
    int height = 0;
    std::string pixels;  // rows from the top, all of a movie's frames one after another
};

// ffprobe's "width,height,rate,frames": the first two.
static bool movieSize(const std::string& probed, int* width, int* height) {
    return std::sscanf(probed.c_str(), "%d,%d", width, height) == 2;
}

// The picture, or every frame of the movie decoded; empty when it cannot be read.
static Rgb24 decoded(const std::string& path) {
    Rgb24 image;
    if (path.size() > 4 && path.compare(path.size() - 4, 4, ".png") == 0) {
        std::vector<unsigned char> rgb;
        std::string error;
        if (readPng(path, &image.width, &image.height, &rgb, &error)) {
            image.pixels.assign(rgb.begin(), rgb.end());
        }
        return image;
    }
    if (!movieSize(probeMovie(path), &image.width, &image.height)) return image;
    image.pixels = runTool({"ffmpeg", "-v", "error", "-i", path, "-fps_mode", "passthrough", "-f",
                            "rawvideo", "-pix_fmt", "rgb24", "pipe:1"})
                       .out;
    return image;
}

static int shade(const Rgb24& image, int x, int y) {
    const std::size_t at = 3 * (static_cast<std::size_t>(y) * image.width + x);
    return static_cast<unsigned char>(image.pixels[at]) +
           static_cast<unsigned char>(image.pixels[at + 1]) +
           static_cast<unsigned char>(image.pixels[at + 2]);
}

// Whether the first frame shows something drawn where the axes cross, against its corner's ground.
static testing::AssertionResult drawnAtTheCentre(const Rgb24& image) {
    if (image.width == 0 || image.pixels.empty()) {
        return testing::AssertionFailure() << "nothing to look at";
    }
    const int ground = shade(image, 0, 0);
    for (int y = image.height / 2 - centreReach; y <= image.height / 2 + centreReach; ++y) {
        for (int x = image.width / 2 - centreReach; x <= image.width / 2 + centreReach; ++x) {
            if (std::abs(shade(image, x, y) - ground) > drawnAboveGround) {
                return testing::AssertionSuccess();
            }
        }
    }
    return testing::AssertionFailure()
           << "only the ground about the centre of " << image.width << "x" << image.height;
}

// ---- Long thin sizes --------------------------------------------------------------------------

struct SizeCase {
    const char* name;
    std::vector<std::string> options;
    const char* file;
};

// Frame 200, and a movie of it and the next frame.
const SizeCase sizeCases[] = {
    {"png_1024x16", {"--frame", "200", "--size", "1024x16"}, "thin.png"},
    {"png_1000x16", {"--frame", "200", "--size", "1000x16"}, "thin.png"},
    {"png_2048x40", {"--frame", "200", "--size", "2048x40"}, "thin.png"},
    {"png_4096x64", {"--frame", "200", "--size", "4096x64"}, "thin.png"},
    {"png_16x1024", {"--frame", "200", "--size", "16x1024"}, "thin.png"},
    {"png_40x2048", {"--frame", "200", "--size", "40x2048"}, "thin.png"},
    {"png_16x600_on_white",
     {"--frame", "200", "--size", "16x600", "--background", "white"},
     "thin.png"},
    {"mp4_1024x16", {"--size", "1024x16", "--first", "200", "--last", "201"}, "thin.mp4"},
    {"mp4_16x1024", {"--size", "16x1024", "--first", "200", "--last", "201"}, "thin.mp4"},
};

// The middle width x height of a picture.
static Rgb24 middle(const Rgb24& image, int width, int height) {
    Rgb24 part{width, height, ""};
    const int left = (image.width - width) / 2;
    const int top = (image.height - height) / 2;
    for (int y = top; y < top + height && !image.pixels.empty(); ++y) {
        part.pixels += image.pixels.substr(3 * (static_cast<std::size_t>(y) * image.width + left),
                                           3 * static_cast<std::size_t>(width));
    }
    return part;
}

// Where the value of --size stands among options.
static std::size_t sizeAt(const std::vector<std::string>& options) {
    std::size_t at = 0;
    while (at + 1 < options.size() && options[at] != "--size") ++at;
    return at + 1;
}

// The pixels two pictures of one size differ in; all of them when the sizes differ.
static std::size_t differingPixels(const Rgb24& a, const Rgb24& b) {
    if (a.pixels.size() != b.pixels.size()) return a.pixels.size() / 3 + 1;
    std::size_t count = 0;
    for (std::size_t at = 0; at < a.pixels.size(); at += 3) {
        count += a.pixels.compare(at, 3, b.pixels, at, 3) != 0 ? 1 : 0;
    }
    return count;
}

class ThinSize : public CaseWithFolder<SizeCase> {
   protected:
    // The case drawn at its size, or with its longer side twice as long.
    Rgb24 drawn(bool longer, const std::string& name) {
        std::vector<std::string> args = c.options;
        int width = 0;
        int height = 0;
        std::sscanf(args[sizeAt(args)].c_str(), "%dx%d", &width, &height);
        if (longer) {
            (width > height ? width : height) *= 2;
            args[sizeAt(args)] = std::to_string(width) + "x" + std::to_string(height);
        }
        args.insert(args.end(), {"--data", SAMPLE_DATA_PATH, name});
        const RenderRun run = runRender({args, folder.path()});
        EXPECT_EQ(exitCode(run), 0) << run.err;
        return decoded(folder / name);
    }
};

TEST_P(ThinSize, IsDrawnAsTheMiddleOfALongerOne) {
    const Rgb24 own = drawn(false, c.file);
    int width = 0;
    int height = 0;
    ASSERT_EQ(std::sscanf(c.options[sizeAt(c.options)].c_str(), "%dx%d", &width, &height), 2);
    EXPECT_EQ(own.width, width);
    EXPECT_EQ(own.height, height);
    EXPECT_TRUE(drawnAtTheCentre(own));
    if (std::string(c.file).find(".png") == std::string::npos) return;  // a movie's are lossy
    const Rgb24 longer = drawn(true, std::string("longer ") + c.file);
    EXPECT_LE(differingPixels(own, middle(longer, width, height)), tiedPixels);
}

INSTANTIATE_TEST_SUITE_P(Render, ThinSize, testing::ValuesIn(sizeCases), caseName);

// ---- A drawing that is lost -------------------------------------------------------------------

struct LostCase {
    const char* name;
    std::vector<std::string> options;
};

const LostCase lostCases[] = {
    {"png", {"--frame", "200", "picture.png"}},
    {"png_on_white", {"--frame", "200", "--background", "white", "picture.png"}},
    {"png_on_no_ground_cropped", {"--frame", "200", "--background", "none", "--crop", "p.png"}},
    {"frames", {"--frames", "0-2", "--view", "4", "frame-%d.png"}},
    {"mp4", {"--first", "0", "--last", "3", "--size", "320x240", "movie.mp4"}},
    {"gif", {"--first", "0", "--last", "3", "--size", "320x240", "movie.gif"}},
};

class LostDrawing : public CaseWithFolder<LostCase> {};

TEST_P(LostDrawing, FailsInOneLineWithNoFile) {
    std::vector<std::string> args = {"--data", SAMPLE_DATA_PATH};
    args.insert(args.end(), c.options.begin(), c.options.end());
    const RenderRun run = runRender({args, folder.path(), {"LD_PRELOAD=" LOST_DRAWING_SHIM_PATH}});
    EXPECT_TRUE(failedInOneLine(run, 1, "was lost: nothing but the ground came back"));
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Render, LostDrawing, testing::ValuesIn(lostCases), caseName);
