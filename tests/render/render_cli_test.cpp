// orbit-viewer-render from the command line: every refused request ends with one line on stderr
// and a non-zero status and leaves no file behind; a bad data file gets the viewer's own message;
// movies decode again with the asked frame count, size and rate; Ctrl-C mid-movie leaves nothing
// running.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

// "@/name" in an argument stands for a file in the test's scratch folder.
static std::vector<std::string> inScratch(const std::vector<std::string>& args,
                                          const TemporaryFolder& scratch) {
    std::vector<std::string> result;
    for (const std::string& a : args) {
        result.push_back(a.compare(0, 2, "@/") == 0 ? scratch / a.substr(2) : a);
    }
    return result;
}

// ---- Refused requests -----------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    std::vector<std::string> env;
    int status;  // 2: the command line itself is wrong; 1: it cannot be carried out
    const char* says;
};

// Without ffmpeg on PATH.
const std::vector<std::string> bareToolPath = {"PATH=/nonexistent"};

const RefusedCase refusedCases[] = {
    {"unknown_option", {"--bogus", "@/o.png"}, {}, 2, "unknown option '--bogus'"},
    {"option_without_value", {"@/o.png", "--view"}, {}, 2, "option '--view' needs a value"},
    // getopt_long names such an option by its code, which was printed as a control character.
    {"flag_given_a_value", {"--force=yes", "@/o.png"}, {}, 2, "option '--force' takes no value"},
    // A name is printed with its control characters escaped: one line, and nothing the terminal
    // would act on.
    {"control_characters_in_a_value",
     {"--view", "\x1b[2J", "@/o.png"},
     {},
     2,
     "unknown view '\\x1b[2J'"},
    // C1 controls too (CSI is 0x9b, the last is 0x9f), raw or in UTF-8; other characters of UTF-8
    // stay as they are, though their bytes after the first lie in 0x80 to 0x9f as a C1 control's
    // do (U+FF08 has the last lead of three bytes, 0xef).
    {"c1_control_in_utf8_in_a_value",
     {"--view", "\xc2\x9b[2J\xc2\x9f", "@/o.png"},
     {},
     2,
     "unknown view '\\xc2\\x9b[2J\\xc2\\x9f'"},
    {"c1_control_as_a_raw_byte_in_a_value",
     {"--view", "\x9b[2J\x85", "@/o.png"},
     {},
     2,
     "unknown view '\\x9b[2J\\x85'"},
    {"characters_beside_c1_in_utf8_kept",
     {"--view", "\xc3\xa9\xe2\x82\xac\xc2\xa0\xf0\x9f\x98\x80\xef\xbc\x88", "@/o.png"},
     {},
     2,
     "unknown view '\xc3\xa9\xe2\x82\xac\xc2\xa0\xf0\x9f\x98\x80\xef\xbc\x88'"},
    {"line_end_in_the_output_name", {"@/o\n.jpg"}, {}, 2, "unknown output type '"},
    {"frame_after_the_last", {"--frame", "513", "@/o.png"}, {}, 2, "frame 513 is out of range"},
    {"frame_before_the_first", {"--frame", "-1", "@/o.png"}, {}, 2, "frame -1 is out of range"},
    {"frame_not_a_number", {"--frame", "5x", "@/o.png"}, {}, 2, "bad frame '5x'"},
    {"movie_last_frame_out_of_range",
     {"--last", "513", "@/m.mp4"},
     {},
     2,
     "frame 513 is out of range"},
    {"unknown_view", {"--view", "5", "@/o.png"}, {}, 2, "unknown view '5'"},
    {"size_without_height", {"--size", "640", "@/o.png"}, {}, 2, "bad size '640'"},
    {"size_too_small", {"--size", "8x8", "@/o.png"}, {}, 2, "bad size '8x8'"},
    {"width_one_below_16", {"--size", "15x16", "@/o.png"}, {}, 2, "bad size '15x16'"},
    {"height_one_below_16", {"--size", "16x15", "@/o.png"}, {}, 2, "bad size '16x15'"},
    {"width_one_above_8192", {"--size", "8193x16", "@/o.png"}, {}, 2, "bad size '8193x16'"},
    {"height_one_above_8192", {"--size", "16x8193", "@/o.png"}, {}, 2, "bad size '16x8193'"},
    {"size_not_numbers", {"--size", "wide", "@/o.png"}, {}, 2, "bad size 'wide'"},
    {"zero_frame_rate", {"--fps", "0", "@/m.mp4"}, {}, 2, "bad frame rate '0'"},
    {"frame_rate_one_above_240", {"--fps", "241", "@/m.mp4"}, {}, 2, "bad frame rate '241'"},
    {"first_after_last", {"--first", "9", "--last", "3", "@/m.gif"}, {}, 2, "comes after the last"},
    {"odd_size_for_mp4", {"--size", "321x240", "@/m.mp4"}, {}, 2, "even width and height"},
    {"picture_frame_for_a_movie", {"--frame", "3", "@/m.gif"}, {}, 2, "--frame is for pictures"},
    {"movie_range_for_a_picture", {"--first", "3", "@/o.png"}, {}, 2, "are for movies"},
    {"unknown_background", {"--background", "grey", "@/o.png"}, {}, 2, "unknown background 'grey'"},
    {"no_ground_for_a_movie",
     {"--background", "none", "@/m.mp4"},
     {},
     2,
     "--background none is for pictures and figures"},
    {"crop_for_a_movie", {"--crop", "@/m.gif"}, {}, 2, "--crop is for pictures and figures"},
    {"no_ground_for_a_page",
     {"--background", "none", "@/p.html"},
     {},
     2,
     "--background none is for pictures and figures: a page"},
    {"crop_for_a_page",
     {"--crop", "@/p.html"},
     {},
     2,
     "--crop is for pictures and figures (.png, .svg, .pdf, .eps): a page fills"},
    {"crop_margin_not_a_number", {"--crop=wide", "@/o.png"}, {}, 2, "bad crop margin 'wide'"},
    {"crop_margin_below_0", {"--crop=-1", "@/o.svg"}, {}, 2, "bad crop margin '-1'"},
    // The margin follows '=' only: the next argument is never taken for it.
    {"crop_margin_as_the_next_argument",
     {"--crop", "5", "@/o.png"},
     {},
     2,
     "one output file only, not '5'"},
    {"readout_for_a_page", {"--readout", "@/p.html"}, {}, 2, "--readout is for pictures, figures"},
    {"ticks_for_a_page", {"--ticks", "@/p.html"}, {}, 2, "--ticks, --legend and --path are for"},
    {"legend_for_a_page", {"--legend", "@/p.html"}, {}, 2, "--ticks, --legend and --path are for"},
    {"path_for_a_page", {"--path", "@/p.html"}, {}, 2, "--ticks, --legend and --path are for"},
    {"empty_title", {"--title", "", "@/o.png"}, {}, 2, "--title needs a text"},
    {"title_of_two_lines", {"--title", "a\nb", "@/o.svg"}, {}, 2, "the title is one line"},
    {"title_not_utf8", {"--title", "caf\xe9", "@/o.pdf"}, {}, 2, "the title is not UTF-8"},
    {"title_overlong_utf8", {"--title", "\xc0\xaf", "@/o.pdf"}, {}, 2, "the title is not UTF-8"},
    {"title_too_long", {"--title", std::string(201, 't'), "@/o.png"}, {}, 2, "at most 200"},
    {"resolution_for_a_figure", {"--dpi", "300", "@/f.pdf"}, {}, 2, "--dpi is for pictures (.png)"},
    {"resolution_for_a_movie", {"--dpi", "300", "@/m.mp4"}, {}, 2, "--dpi is for pictures (.png)"},
    {"resolution_0", {"--dpi", "0", "@/o.png"}, {}, 2, "bad resolution '0'"},
    {"resolution_one_above_10000", {"--dpi", "10001", "@/o.png"}, {}, 2, "bad resolution '10001'"},
    {"no_output", {"--view", "2"}, {}, 2, "no output file"},
    {"two_outputs", {"@/a.png", "@/b.png"}, {}, 2, "one output file only"},
    {"unknown_output_type", {"@/o.jpg"}, {}, 2, "unknown output type"},
    // A name that is only the extension would be written as a hidden file.
    {"name_only_an_extension", {".png"}, {}, 2, "unknown output type '.png'"},
    {"name_only_an_extension_in_a_folder", {"@/.png"}, {}, 2, "unknown output type '"},
    {"movie_name_only_an_extension", {".MP4"}, {}, 2, "unknown output type '.MP4'"},
    {"output_folder_missing", {"@/missing/o.png"}, {}, 1, "cannot write"},
    {"output_folder_is_a_file", {"@/afile/o.png"}, {}, 1, "cannot write"},
    {"output_is_a_folder", {"--force", "@/afolder.png"}, {}, 1, "is a directory"},
    {"existing_output", {"@/taken.png"}, {}, 1, "exists: give --force to replace it"},
    {"no_encoder", {"--size", "64x48", "@/m.mp4"}, bareToolPath, 1, "ffmpeg is not on PATH"},
    {"no_such_device",
     {"--size", "64x48", "--data", SAMPLE_DATA_PATH, "@/o.png"},
     {"ORBIT_VIEWER_RENDER_DEVICE=/nonexistent/renderD999"},
     1,
     "ORBIT_VIEWER_RENDER_DEVICE='/nonexistent/renderD999' names no EGL device; this machine's "
     "are "},
};

class RefusedRequest : public testing::TestWithParam<RefusedCase> {};

TEST_P(RefusedRequest, ExitsNonZeroWithOneLineAndLeavesNoFile) {
    const RefusedCase& c = GetParam();
    TemporaryFolder scratch;
    writeBytes(scratch / "afile", "not a folder");
    writeBytes(scratch / "taken.png", "somebody's picture");
    std::filesystem::create_directory(scratch / "afolder.png");
    const std::vector<std::string> args = inScratch(c.args, scratch);
    const std::vector<std::string> before = scratch.names();

    const RenderRun run = runRender({args, scratch.path(), c.env});

    EXPECT_EQ(exitCode(run), c.status) << run.err;
    EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
    EXPECT_EQ(run.err.rfind("orbit-viewer-render: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.says), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(scratch.names(), before);
    EXPECT_EQ(readFile(scratch / "taken.png"), "somebody's picture");
}

INSTANTIATE_TEST_SUITE_P(Options, RefusedRequest, testing::ValuesIn(refusedCases), caseName);

// The software rasteriser chosen as an EGL device by its number draws what the default draws.
TEST(Device, ChosenByNumberDrawsAsTheDefault) {
    TemporaryFolder scratch;
    const std::vector<std::string> args = {"--frame", "200",    "--view",
                                           "4",       "--data", SAMPLE_DATA_PATH};
    std::vector<std::string> byDefault = args;
    byDefault.push_back("default.png");
    ASSERT_EQ(exitCode(runRender({byDefault, scratch.path()})), 0);
    const RenderRun listed = runRender({{"--size", "64x48", "--data", SAMPLE_DATA_PATH, "x.png"},
                                        scratch.path(),
                                        {"ORBIT_VIEWER_RENDER_DEVICE=none"}});
    const std::size_t software = listed.err.find(" (software)");
    ASSERT_NE(software, std::string::npos) << "no software device listed: " << listed.err;
    const std::size_t number = listed.err.find_last_of(" ", software - 1) + 1;
    std::vector<std::string> chosen = args;
    chosen.push_back("chosen.png");
    const RenderRun run =
        runRender({chosen,
                   scratch.path(),
                   {"ORBIT_VIEWER_RENDER_DEVICE=" + listed.err.substr(number, software - number)}});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_TRUE(readFile(scratch / "chosen.png") == readFile(scratch / "default.png"));
}

// A value an option does not take is refused with all it does take and how to write it.
struct WordedCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;  // all of it, between the program's name and "(see --help)"
};

const WordedCase wordedCases[] = {
    {"view", {"--view", "5", "o.png"}, "unknown view '5': views are 1 to 4"},
    {"frame", {"--frame", "5x", "o.png"}, "bad frame '5x': give 0 to 512, or start"},
    {"first_frame", {"--first", "513", "m.gif"}, "frame 513 is out of range: frames are 0 to 512"},
    {"frame_list",
     {"--frames", "5-3", "p-%d.png"},
     "bad frame list '5-3': give frames 0 to 512 as A-B ranges or single frames, by commas"},
    {"size", {"--size", "640", "o.png"}, "bad size '640': give WxH, each 16 to 8192 pixels"},
    {"frame_rate", {"--fps", "0", "m.mp4"}, "bad frame rate '0': give 1 to 240 frames per second"},
    {"resolution", {"--dpi", "0", "o.png"}, "bad resolution '0': give 1 to 10000 dots per inch"},
    {"background",
     {"--background", "grey", "o.png"},
     "unknown background 'grey': give black, white or none"},
    {"crop_margin",
     {"--crop=-1", "o.png"},
     "bad crop margin '-1': give 0 to 8192 as --crop=MARGIN"},
};

class WordedRefusal : public CaseWithFolder<WordedCase> {};

TEST_P(WordedRefusal, SaysAllTheOptionTakes) {
    const RenderRun run = runRender({c.args, folder.path()});

    EXPECT_EQ(exitCode(run), 2);
    EXPECT_EQ(run.err, std::string("orbit-viewer-render: ") + c.says + " (see --help)\n");
    EXPECT_EQ(run.out, "");
}

INSTANTIATE_TEST_SUITE_P(Options, WordedRefusal, testing::ValuesIn(wordedCases), caseName);

// ---- Data files -----------------------------------------------------------------------------

// Three sample rows in the viewer's own format.
const char shortFile[] = "1,1.3,0.0,0.1\n2,1.3,0.1,0.1\n3,1.3,0.2,0.1\n";

struct DataCase {
    const char* name;
    const char* dataOption;  // nullptr: the working directory's dat.dat
    const char* contents;    // nullptr: no such file
    const char* message;     // the viewer's message on stdout
    const char* failure;     // the render's, before the file's absolute path
};

const DataCase dataCases[] = {
    {"missing_in_working_directory", nullptr, nullptr, "!!!  missing input file !!! \n",
     "there is no data file '"},
    {"missing_at_given_path", "no such file.txt", nullptr, "!!!  missing input file !!! \n",
     "there is no data file '"},
    {"short_at_given_path", "three rows.txt", shortFile,
     "!!!  input file has 3 of 570 sample rows !!! \n", "the data file '"},
    {"short_in_working_directory", nullptr, shortFile,
     "!!!  input file has 3 of 570 sample rows !!! \n", "the data file '"},
};

class BadDataFile : public testing::TestWithParam<DataCase> {};

// A failed load renders nothing and leaves nothing running.
TEST_P(BadDataFile, PrintsTheViewersMessageAndRendersNothing) {
    const DataCase& c = GetParam();
    TemporaryFolder scratch;
    const std::string dataName = c.dataOption != nullptr ? c.dataOption : "dat.dat";
    if (c.contents != nullptr) writeBytes(scratch / dataName, c.contents);
    std::vector<std::string> args = {"--size", "64x48"};
    if (c.dataOption != nullptr) args.insert(args.end(), {"--data", c.dataOption});
    args.push_back("out.png");
    const std::vector<std::string> before = scratch.names();

    const RenderRun run = runRender({args, scratch.path(), {}});

    EXPECT_EQ(run.out, c.message);
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_TRUE(isOneLine(run.err)) << "stderr: " << run.err;
    // The message names the file where it was looked for, whichever way it was given.
    const std::string named =
        std::string("orbit-viewer-render: no frames to render: ") + c.failure +
        (std::filesystem::canonical(scratch.path()) / dataName).string() + "'";
    EXPECT_EQ(run.err.rfind(named, 0), 0u) << run.err;
    EXPECT_EQ(scratch.names(), before);
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Data, BadDataFile, testing::ValuesIn(dataCases), caseName);

// ---- Help and --force -----------------------------------------------------------------------

TEST(Help, ListsEveryOption) {
    const RenderRun run = runRender({{"--help"}, "", {}});
    EXPECT_EQ(exitCode(run), 0);
    EXPECT_EQ(run.err, "");
    for (const char* option : {"--frame", "--first", "--last", "--fps", "--view", "--size",
                               "--data", "--background", "--dpi", "--crop", "--title", "--readout",
                               "--ticks", "--check", "-f, --force", "-h, --help", "--version"}) {
        EXPECT_NE(run.out.find(option), std::string::npos) << option;
    }
}

// The version is the project's, from the one place it is set.
TEST(Version, IsTheProjectsVersion) {
    const RenderRun run = runRender({{"--version"}, "", {}});
    EXPECT_EQ(exitCode(run), 0);
    EXPECT_EQ(run.out, "orbit-viewer-render " PROJECT_VERSION "\n");
    EXPECT_EQ(run.err, "");
}

class Force : public testing::TestWithParam<const char*> {};

TEST_P(Force, ReplacesAnExistingFile) {
    TemporaryFolder scratch;
    writeBytes(scratch / "taken.png", "somebody's picture");
    const RenderRun run =
        runRender({{GetParam(), "--size", "64x48", "--data", SAMPLE_DATA_PATH, "taken.png"},
                   scratch.path(),
                   {}});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;
    std::string error;
    ASSERT_TRUE(readPng(scratch / "taken.png", &width, &height, &rgb, &error)) << error;
    EXPECT_EQ(width, 64);
    EXPECT_EQ(height, 48);
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"taken.png"});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

// -f as coreutils spell it.
INSTANTIATE_TEST_SUITE_P(Spellings, Force, testing::Values("--force", "-f"),
                         [](const testing::TestParamInfo<const char*>& info) {
                             return std::string(info.param[1] == '-' ? "long" : "short");
                         });

// ---- Movies ---------------------------------------------------------------------------------

struct MovieCase {
    const char* name;
    const char* file;
};

// The last name would run a command through a shell, and means an option and another protocol
// to ffmpeg; it must only ever name the file.
const MovieCase movieCases[] = {
    {"mp4", "m.mp4"}, {"gif", "m.gif"}, {"name_that_is_no_command", "-y:pipe:1 $(touch x).mp4"}};

class Movie : public testing::TestWithParam<MovieCase> {};

TEST_P(Movie, DecodesToTheAskedFramesSizeAndRate) {
    TemporaryFolder scratch;
    const RenderRun run = runRender({{"--first", "10", "--last", "13", "--size", "320x240", "--fps",
                                      "10", "--data", SAMPLE_DATA_PATH, "--", GetParam().file},
                                     scratch.path(),
                                     {}});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "");  // no progress bar when stderr is no terminal
    EXPECT_EQ(probeMovie(scratch / GetParam().file), "320,240,10/1,4");
    EXPECT_EQ(scratch.names(), std::vector<std::string>{GetParam().file});
    EXPECT_EQ(reapLeftovers(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Movies, Movie, testing::ValuesIn(movieCases), caseName);

// ---- Interrupted movies ---------------------------------------------------------------------

constexpr int endTimeoutMs = 10000;  // after the signal

struct SignalCase {
    const char* name;
    int signal;
};

// SIGKILL cannot be caught: what it leaves is what the render never named.
const SignalCase signalCases[] = {{"ctrl_c", SIGINT},
                                  {"terminate", SIGTERM},
                                  {"hang_up", SIGHUP},
                                  {"quit", SIGQUIT},
                                  {"kill", SIGKILL}};

class InterruptedMovie : public testing::TestWithParam<SignalCase> {};

// The whole loop at 640x480 takes seconds, so the signal lands while frames are being encoded.
// Over an old file with --force, which must stay as it was.
TEST_P(InterruptedMovie, LeavesNoEncoderAndNoFile) {
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);  // SIGQUIT would leave a core file in the folder
    TemporaryFolder scratch;
    TemporaryFolder logs;
    writeBytes(scratch / "whole loop.mp4", "an old movie");
    const pid_t render =
        startRender({{"--size", "640x480", "--data", SAMPLE_DATA_PATH, "--force", "whole loop.mp4"},
                     scratch.path(),
                     {}},
                    logs.path());
    ASSERT_GT(render, 0);
    ASSERT_TRUE(waitForHelpers(render, {"ffmpeg"})) << "ffmpeg did not start";

    kill(-render, GetParam().signal);  // to the process group, as the terminal sends Ctrl-C
    const RenderRun run = finishRender(render, logs.path(), endTimeoutMs);

    ASSERT_NE(run.waitStatus, -1) << "still running after the signal";
    EXPECT_TRUE(WIFSIGNALED(run.waitStatus) && WTERMSIG(run.waitStatus) == GetParam().signal)
        << "wait status " << run.waitStatus << ", stderr: " << run.err;
    EXPECT_EQ(leftoversAfter(endTimeoutMs), std::vector<std::string>{});
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"whole loop.mp4"});
    EXPECT_EQ(readFile(scratch / "whole loop.mp4"), "an old movie");
    EXPECT_EQ(run.err, "");
}

INSTANTIATE_TEST_SUITE_P(Signals, InterruptedMovie, testing::ValuesIn(signalCases), caseName);
