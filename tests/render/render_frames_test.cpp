// What a movie holds is what the pictures show: every frame handed to the encoder is the PNG of
// that frame, row for row (an MP4's, converted to yuv420p as ffmpeg converts it); a decoded GIF
// gives the same pixels back exactly, a decoded MP4 within a stated tolerance. And the progress bar
// on a terminal counts every frame of every pass.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

// Where the marker moves far enough from frame to frame that neighbouring frames differ well
// beyond what the MP4 encoder changes (frames 102 to 104 differ by less than that in view 1).
constexpr int width = 320;
constexpr int height = 240;
constexpr int firstFrame = 497;
constexpr int lastFrame = 501;
constexpr int frameCount = lastFrame - firstFrame + 1;
constexpr std::size_t frameBytes = 3 * static_cast<std::size_t>(width) * height;
constexpr std::size_t gifColours = 255;  // a GIF palette holds 256, one kept for transparency

// An MP4 frame matches its picture when the luma of the two is at least this close, in dB of
// PSNR. Measured at this size and range: 47.1 to 51.9 dB against the frame's own picture; at most
// 39.3 dB against any other frame's, 22 to 29 dB shifted by one row, 22 to 27 dB for black.
// Luma, since yuv420p keeps it at full resolution and only the colours at half.
constexpr double mp4MinimumPsnrDb = 43;

static std::string size() { return std::to_string(width) + "x" + std::to_string(height); }

// ---- Pictures and frames --------------------------------------------------------------------

// The PNG of each frame of the range on the ground, as RGB rows from the top; empty strings for
// those not made.
static std::vector<std::string> pictures(const std::string& view, const std::string& ground) {
    std::vector<std::string> frames;
    TemporaryFolder folder;
    for (int f = firstFrame; f <= lastFrame; ++f) {
        const std::string name = "frame" + std::to_string(f) + ".png";
        const RenderRun run =
            runRender({{"--frame", std::to_string(f), "--view", view, "--background", ground,
                        "--size", size(), "--data", SAMPLE_DATA_PATH, name},
                       folder.path()});
        int w = 0;
        int h = 0;
        std::vector<unsigned char> rgb;
        std::string error;
        const bool read = exitCode(run) == 0 && readPng(folder / name, &w, &h, &rgb, &error);
        frames.push_back(read && w == width && h == height ? std::string(rgb.begin(), rgb.end())
                                                           : std::string());
    }
    return frames;
}

static std::size_t colourCount(const std::vector<std::string>& frames) {
    std::set<long> colours;
    for (const std::string& frame : frames) {
        for (std::size_t i = 0; i + 2 < frame.size(); i += 3) {
            colours.insert(static_cast<unsigned char>(frame[i]) << 16 |
                           static_cast<unsigned char>(frame[i + 1]) << 8 |
                           static_cast<unsigned char>(frame[i + 2]));
        }
    }
    return colours.size();
}

static std::string frameOf(const std::string& frames, int index) {
    return frames.substr(index * frameBytes, frameBytes);
}

// Where a run of frames first differs from the pictures, "" when nowhere.
static std::string firstDifference(const std::string& frames,
                                   const std::vector<std::string>& expected) {
    if (frames.size() != expected.size() * frameBytes) {
        return std::to_string(frames.size()) + " bytes, not " +
               std::to_string(expected.size() * frameBytes);
    }
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    for (std::size_t f = 0; f < expected.size(); ++f) {
        for (int y = 0; y < height; ++y) {
            const std::size_t at = f * frameBytes + y * stride;
            if (frames.compare(at, stride, expected[f], y * stride, stride) != 0) {
                return "frame " + std::to_string(firstFrame + f) + " differs from row " +
                       std::to_string(y) + " (from the top)";
            }
        }
    }
    return "";
}

// A movie decoded by ffmpeg into RGB frames, rows from the top, each decoded frame once.
static std::string decodedFrames(const std::string& movie) {
    return runTool({"ffmpeg", "-v", "error", "-i", movie, "-fps_mode", "passthrough", "-f",
                    "rawvideo", "-pix_fmt", "rgb24", "pipe:1"})
        .out;
}

// ---- Rendering through a recording encoder --------------------------------------------------

// A stand-in ffmpeg, first on PATH: it keeps each run's stdin, the raw frames, in a file of its
// own (1, 2, ...) with its arguments beside it (1.args, ...), and hands the same bytes to the
// real one with the same arguments; the output it is handed as descriptor 3 goes on to the real
// one.
const char recordingEncoder[] =
    "#!/bin/sh\n"
    "n=1; while [ -e \"$RECORD/$n\" ]; do n=$((n + 1)); done\n"
    "printf '%s\\n' \"$@\" > \"$RECORD/$n.args\"\n"
    "tee \"$RECORD/$n\" | \"$REAL\" \"$@\"\n";

// The pixel format the render declared to ffmpeg.
static std::string declaredFormat(const std::string& arguments) {
    const std::string option = "-pixel_format\n";
    const std::size_t at = arguments.find(option);
    if (at == std::string::npos) return "";
    const std::size_t start = at + option.size();
    return arguments.substr(start, arguments.find('\n', start) - start);
}

// Raw frames in an RGB pixel format, as RGB: the bytes it hands over must be the picture in the
// order it says they are in, and opaque where the format has alpha (the GIF's palette takes a
// pixel of little alpha for a transparent one). yuv420p frames stay as they are (yuvOf gives what
// they must be).
static std::string asRgb(const std::string& frames, const std::string& format) {
    if (format == "yuv420p") return frames;
    struct Layout {
        const char* name;
        int bytes;
        int red, green, blue;
        int alpha;  // -1: none
    };
    const Layout layouts[] = {{"rgb24", 3, 0, 1, 2, -1}, {"bgr24", 3, 2, 1, 0, -1},
                              {"rgba", 4, 0, 1, 2, 3},   {"bgra", 4, 2, 1, 0, 3},
                              {"rgb0", 4, 0, 1, 2, -1},  {"bgr0", 4, 2, 1, 0, -1}};
    for (const Layout& layout : layouts) {
        if (format != layout.name) continue;
        std::string rgb;
        rgb.reserve(frames.size() / layout.bytes * 3);
        for (std::size_t p = 0; p + layout.bytes <= frames.size(); p += layout.bytes) {
            if (layout.alpha >= 0 && static_cast<unsigned char>(frames[p + layout.alpha]) != 255) {
                return "a pixel that is not opaque at byte " + std::to_string(p);
            }
            rgb += frames[p + layout.red];
            rgb += frames[p + layout.green];
            rgb += frames[p + layout.blue];
        }
        return rgb;
    }
    return "an unknown pixel format " + format;
}

// The pictures as ffmpeg itself turns them into yuv420p when it is handed them as BGRA, the
// back buffer's order: the frames an MP4's encoder is handed must be these, byte for byte, so
// that the file is the one ffmpeg would make of the drawn frames.
static std::string yuvOf(const std::string& rgbFrames, const std::string& frameSize) {
    std::string bgra;
    bgra.reserve(rgbFrames.size() / 3 * 4);
    for (std::size_t p = 0; p + 2 < rgbFrames.size(); p += 3) {
        bgra += {rgbFrames[p + 2], rgbFrames[p + 1], rgbFrames[p], '\xff'};
    }
    TemporaryFolder folder;
    writeBytes(folder / "frames.bgra", bgra);
    return runTool({"ffmpeg", "-v", "error", "-f", "rawvideo", "-pixel_format", "bgra",
                    "-video_size", frameSize, "-i", folder / "frames.bgra", "-f", "rawvideo",
                    "-pix_fmt", "yuv420p", "pipe:1"})
        .out;
}

// Where two runs of count yuv420p frames of frameBytes each first differ, "" when nowhere; the
// first is frame number first.
static std::string firstYuvDifference(const std::string& frames, const std::string& expected,
                                      std::size_t yuvBytes, int first, int count) {
    if (expected.size() != count * yuvBytes) return "ffmpeg did not convert the pictures";
    if (frames.size() != expected.size()) {
        return std::to_string(frames.size()) + " bytes, not " + std::to_string(expected.size());
    }
    for (std::size_t at = 0; at < frames.size(); ++at) {
        if (frames[at] != expected[at]) {
            return "frame " + std::to_string(first + at / yuvBytes) + " differs at byte " +
                   std::to_string(at % yuvBytes);
        }
    }
    return "";
}

struct RecordedMovie {
    RenderRun run;
    std::vector<std::string> passes;   // what each encoder run was handed, in order (a GIF takes
                                       // two: its palette, then its frames)
    std::vector<std::string> formats;  // the pixel format declared for each
};

// A movie rendered with these options through the recording encoder.
static RecordedMovie recordedRun(const std::vector<std::string>& options, const std::string& movie,
                                 const TemporaryFolder& folder) {
    RecordedMovie recorded;
    const std::string real = findOnPath("ffmpeg");
    if (real.empty()) {
        recorded.run.err = "no ffmpeg on PATH";
        return recorded;
    }
    TemporaryFolder tools;
    TemporaryFolder record;
    writeBytes(tools / "ffmpeg", recordingEncoder);
    chmod((tools / "ffmpeg").c_str(), 0755);
    std::vector<std::string> args = options;
    args.push_back(movie);
    recorded.run = runRender({args,
                              folder.path(),
                              {"PATH=" + tools.path() + ":" + getenv("PATH"), "REAL=" + real,
                               "RECORD=" + record.path()}});
    for (int pass = 1; access((record / std::to_string(pass)).c_str(), F_OK) == 0; ++pass) {
        const std::string format =
            declaredFormat(readFile(record / (std::to_string(pass) + ".args")));
        recorded.formats.push_back(format);
        recorded.passes.push_back(asRgb(readFile(record / std::to_string(pass)), format));
    }
    return recorded;
}

static RecordedMovie renderRecorded(const std::string& view, const std::string& ground,
                                    const std::string& movie, const TemporaryFolder& folder) {
    return recordedRun(
        {"--first", std::to_string(firstFrame), "--last", std::to_string(lastFrame), "--view", view,
         "--background", ground, "--size", size(), "--data", SAMPLE_DATA_PATH},
        movie, folder);
}

// ---- The luma metric ------------------------------------------------------------------------

// PSNR of the luma (BT.601 weights) of two RGB frames of the same size, in dB.
static double lumaPsnr(const std::string& a, const std::string& b) {
    double squares = 0;
    for (std::size_t i = 0; i + 2 < a.size(); i += 3) {
        const auto luma = [](const std::string& rgb, std::size_t at) {
            return 0.299 * static_cast<unsigned char>(rgb[at]) +
                   0.587 * static_cast<unsigned char>(rgb[at + 1]) +
                   0.114 * static_cast<unsigned char>(rgb[at + 2]);
        };
        const double d = luma(a, i) - luma(b, i);
        squares += d * d;
    }
    if (squares == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 * static_cast<double>(a.size() / 3) / squares);
}

// The frame as read one row too far on: its top row lost, the last row twice.
static std::string shiftedByOneRow(const std::string& frame) {
    const std::size_t stride = 3 * static_cast<std::size_t>(width);
    return frame.substr(stride) + frame.substr(frame.size() - stride);
}

// ---- Movies against pictures ----------------------------------------------------------------

struct ViewCase {
    const char* name;
    const char* view;
    const char* ground;
};

// View 4 turns with the marker, so that every frame changes all over the picture.
const ViewCase viewCases[] = {
    {"view_1", "1", "black"}, {"view_4_turning", "4", "black"}, {"view_1_on_white", "1", "white"}};

// The pictures the movie's frames must be, and the movie made through the recording encoder.
class MovieFrames : public testing::TestWithParam<ViewCase> {
   protected:
    void SetUp() override {
        expected = pictures(GetParam().view, GetParam().ground);
        for (std::size_t f = 0; f < expected.size(); ++f) {
            ASSERT_EQ(expected[f].size(), frameBytes) << "no picture of frame " << firstFrame + f;
        }
    }

    // Makes the movie, recording what each encoder run was handed.
    void render(const std::string& name) {
        movie = renderRecorded(GetParam().view, GetParam().ground, name, folder);
        ASSERT_EQ(exitCode(movie.run), 0) << movie.run.err;
        ASSERT_FALSE(movie.passes.empty()) << "ffmpeg was never run";
    }

    std::vector<std::string> expected;
    TemporaryFolder folder;
    RecordedMovie movie;
};

// The GIF can give the pictures back exactly only if one palette holds all their colours.
TEST_P(MovieFrames, GifFramesAreThePicturesExactly) {
    ASSERT_LE(colourCount(expected), gifColours) << "no GIF can hold these pictures exactly";
    ASSERT_NO_FATAL_FAILURE(render("m.gif"));
    for (std::size_t pass = 0; pass < movie.passes.size(); ++pass) {
        EXPECT_EQ(firstDifference(movie.passes[pass], expected), "") << "encoder run " << pass + 1;
    }
    EXPECT_EQ(firstDifference(decodedFrames(folder / "m.gif"), expected), "") << "decoded GIF";
}

TEST_P(MovieFrames, Mp4FramesAreThePicturesWithinTheTolerance) {
    ASSERT_NO_FATAL_FAILURE(render("m.mp4"));
    ASSERT_EQ(movie.passes.size(), 1u) << "ffmpeg runs";
    ASSERT_EQ(movie.formats[0], "yuv420p") << "the encoder converts the frames itself";
    std::string pictured;
    for (const std::string& picture : expected) pictured += picture;
    EXPECT_EQ(firstYuvDifference(movie.passes[0], yuvOf(pictured, size()),
                                 static_cast<std::size_t>(width) * height * 3 / 2, firstFrame,
                                 frameCount),
              "");
    const std::string decoded = decodedFrames(folder / "m.mp4");
    ASSERT_EQ(decoded.size(), frameCount * frameBytes) << "decoded frames";
    const std::string black(frameBytes, '\0');
    for (int f = 0; f < frameCount; ++f) {
        const std::string frame = frameOf(decoded, f);
        const double own = lumaPsnr(frame, expected[f]);
        double nearestOther = 0;
        for (int g = 0; g < frameCount; ++g) {
            if (g == f) continue;
            nearestOther = std::max(nearestOther, lumaPsnr(frameOf(decoded, g), expected[f]));
        }
        const double shifted = lumaPsnr(shiftedByOneRow(frame), expected[f]);
        const double blank = lumaPsnr(black, expected[f]);
        std::printf("frame %d: %.2f dB; another frame at most %.2f, shifted %.2f, black %.2f\n",
                    firstFrame + f, own, nearestOther, shifted, blank);
        EXPECT_GE(own, mp4MinimumPsnrDb) << "frame " << firstFrame + f;
        // The same measure must tell each of these faults from the frame itself.
        EXPECT_LT(nearestOther, mp4MinimumPsnrDb) << "another frame passes for " << firstFrame + f;
        EXPECT_LT(shifted, mp4MinimumPsnrDb) << "frame " << firstFrame + f << " shifted";
        EXPECT_LT(blank, mp4MinimumPsnrDb) << "black passes for " << firstFrame + f;
    }
}

INSTANTIATE_TEST_SUITE_P(Views, MovieFrames, testing::ValuesIn(viewCases), caseName);

// ---- The whole loop: only what changed, taken in ------------------------------------------------

// A movie's frames are read back, and an MP4's converted, only where the marker and the arrow
// moved, the rest kept from the frame before. Every frame of the whole loop must still be the
// whole frame: the pictures of all the frames are read whole, and what each encoder is handed
// must be them (for an MP4, ffmpeg's own conversion of them), byte for byte. Small pictures keep
// the loop quick.
struct LoopCase {
    const char* name;
    const char* view;
    const char* size;
    bool widerOrbit;  // the marker's orbit made wider than the picture: it leaves and comes back
                      // across its edges
};

const LoopCase loopCases[] = {{"view_1", "1", "160x120", false},
                              {"view_2", "2", "160x120", false},
                              {"view_3", "3", "160x120", false},
                              {"view_4_turning", "4", "160x120", false},
                              // Large enough that the scene's wide lines and the conversion's
                              // filters reach past its vertices by whole pixels.
                              {"view_4_turning_larger", "4", "400x300", false},
                              {"marker_across_the_edges", "1", "96x160", true},
                              // A picture's RGB rows of 486 bytes, not a multiple of 4.
                              {"rows_not_whole_words", "1", "162x120", false}};

// The sample with every radius 2.5 times as large.
static std::string withWiderOrbit(const std::string& sample) {
    std::string wider;
    std::size_t start = 0;
    while (start < sample.size()) {
        std::size_t end = sample.find('\n', start);
        if (end == std::string::npos) end = sample.size();
        int index = 0;
        double radius = 0, azimuth = 0, height = 0;
        const std::string line = sample.substr(start, end - start);
        if (std::sscanf(line.c_str(), "%d,%lf,%lf,%lf", &index, &radius, &azimuth, &height) == 4) {
            char text[128];
            std::snprintf(text, sizeof text, "%d,%.6f,%.6f,%.6f\n", index, 2.5 * radius, azimuth,
                          height);
            wider += text;
        }
        start = end + 1;
    }
    return wider;
}

class WholeLoop : public testing::TestWithParam<LoopCase> {};

// The pictures of every frame as RGB rows from the top, one after another; "" when one is missing.
static std::string allPictures(const std::vector<std::string>& options, int w, int h,
                               const TemporaryFolder& folder) {
    std::vector<std::string> args = options;
    args.insert(args.end(), {"--frames", "0-512", "frame-%03d.png"});
    if (exitCode(runRender({args, folder.path()})) != 0) return "";
    std::string all;
    for (int f = 0; f <= 512; ++f) {
        char name[32];
        std::snprintf(name, sizeof name, "frame-%03d.png", f);
        int pw = 0;
        int ph = 0;
        std::vector<unsigned char> rgb;
        std::string error;
        if (!readPng(folder / name, &pw, &ph, &rgb, &error) || pw != w || ph != h) return "";
        all.append(rgb.begin(), rgb.end());
    }
    return all;
}

TEST_P(WholeLoop, EncodersAreHandedTheWholeFrames) {
    TemporaryFolder folder;
    std::string data = SAMPLE_DATA_PATH;
    if (GetParam().widerOrbit) {
        data = folder / "wider.dat";
        writeBytes(data, withWiderOrbit(readFile(SAMPLE_DATA_PATH)));
    }
    const std::vector<std::string> options = {"--view",        GetParam().view, "--size",
                                              GetParam().size, "--data",        data};
    int w = 0;
    int h = 0;
    ASSERT_EQ(std::sscanf(GetParam().size, "%dx%d", &w, &h), 2);
    const std::string pictured = allPictures(options, w, h, folder);
    ASSERT_EQ(pictured.size(), 513 * 3 * static_cast<std::size_t>(w) * h) << "the pictures";

    const RecordedMovie gif = recordedRun(options, "m.gif", folder);
    const RecordedMovie mp4 = recordedRun(options, "m.mp4", folder);

    ASSERT_EQ(exitCode(gif.run), 0) << gif.run.err;
    ASSERT_EQ(exitCode(mp4.run), 0) << mp4.run.err;
    ASSERT_EQ(gif.passes.size(), 2u) << "the GIF's ffmpeg runs";
    for (std::size_t pass = 0; pass < 2; ++pass) {
        EXPECT_TRUE(gif.passes[pass] == pictured) << "the GIF's encoder run " << pass + 1;
    }
    ASSERT_EQ(mp4.passes.size(), 1u) << "the MP4's ffmpeg runs";
    EXPECT_EQ(firstYuvDifference(mp4.passes[0], yuvOf(pictured, GetParam().size),
                                 static_cast<std::size_t>(w) * h * 3 / 2, 0, 513),
              "");
}

INSTANTIATE_TEST_SUITE_P(Loops, WholeLoop, testing::ValuesIn(loopCases), caseName);

// ---- The progress bar -----------------------------------------------------------------------

// A pseudo-terminal in raw mode, so that what is written arrives unchanged.
class PseudoTerminal {
   public:
    PseudoTerminal() {
        master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
        const char* name = ptsname(master_);
        if (name == nullptr) return;
        terminal_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
        termios mode;
        if (terminal_ >= 0 && tcgetattr(terminal_, &mode) == 0) {
            cfmakeraw(&mode);
            tcsetattr(terminal_, TCSANOW, &mode);
        }
    }
    ~PseudoTerminal() {
        if (terminal_ >= 0) close(terminal_);
        if (master_ >= 0) close(master_);
    }
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int terminal() const { return terminal_; }

    // What was written to the terminal, until nothing more comes for idleMs. The terminal side
    // stays open here, so nothing written is lost when the writer ends.
    std::string written(int idleMs) const {
        std::string text;
        pollfd ready = {master_, POLLIN, 0};
        while (poll(&ready, 1, idleMs) > 0) {
            char buffer[4096];
            const ssize_t n = read(master_, buffer, sizeof buffer);
            if (n <= 0) break;
            text.append(buffer, static_cast<std::size_t>(n));
        }
        return text;
    }

   private:
    int master_ = -1;
    int terminal_ = -1;
};

struct ProgressCase {
    const char* name;
    const char* file;
    std::vector<bool> passes;  // each line of the bar, in order: whether it is the palette pass
};

const ProgressCase progressCases[] = {
    {"mp4", "m.mp4", {false}},
    {"gif_palette_then_frames", "m.gif", {true, false}},
};

class ProgressBar : public testing::TestWithParam<ProgressCase> {};

// Each pass is one line, redrawn after every frame ("\r"), ended once all frames are in.
TEST_P(ProgressBar, CountsEveryFrameOfEveryPassOnATerminal) {
    const ProgressCase& c = GetParam();
    PseudoTerminal terminal;
    ASSERT_GE(terminal.terminal(), 0) << "no pseudo-terminal";
    TemporaryFolder folder;
    RenderCommand command(
        {"--first", "10", "--last", "13", "--size", "64x48", "--data", SAMPLE_DATA_PATH, c.file},
        folder.path());
    command.errorsFd = terminal.terminal();

    const RenderRun run = runRender(command);
    const std::string shown = terminal.written(500);

    ASSERT_EQ(exitCode(run), 0) << shown;
    const std::regex update(R"(orbit-viewer-render: \[([#-]+)\] (\d+)/4 frames(.*))");
    std::size_t start = 0;
    for (std::size_t pass = 0; pass < c.passes.size(); ++pass) {
        const std::size_t end = shown.find('\n', start);
        ASSERT_NE(end, std::string::npos) << "pass " << pass << " has no line end: " << shown;
        const std::string line = shown.substr(start, end - start);
        start = end + 1;
        std::vector<std::string> updates;
        for (std::size_t at = 0; at != std::string::npos && at < line.size();) {
            ASSERT_EQ(line[at], '\r') << "each update starts at the line's start: " << line;
            const std::size_t next = line.find('\r', at + 1);
            updates.push_back(
                line.substr(at + 1, next == std::string::npos ? next : next - at - 1));
            at = next;
        }
        ASSERT_EQ(updates.size(), 4u) << line;
        for (std::size_t u = 0; u < updates.size(); ++u) {
            std::smatch parts;
            ASSERT_TRUE(std::regex_match(updates[u], parts, update)) << updates[u];
            EXPECT_EQ(parts[2].str(), std::to_string(u + 1)) << updates[u];
            EXPECT_EQ(parts[3].str().find("palette") != std::string::npos, c.passes[pass])
                << updates[u];
            const std::string bar = parts[1].str();
            EXPECT_EQ(bar.find('-') == std::string::npos, u + 1 == updates.size())
                << "only the last bar is full: " << updates[u];
        }
    }
    EXPECT_EQ(shown.substr(start), "") << "after the bar";
    EXPECT_EQ(folder.names(), std::vector<std::string>{c.file});
}

INSTANTIATE_TEST_SUITE_P(Movies, ProgressBar, testing::ValuesIn(progressCases), caseName);
