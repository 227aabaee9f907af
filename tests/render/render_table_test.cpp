// orbit-viewer-render --table and --data -: the frame table of the sample data, its row of frame
// 200 against values worked out here from the sample file's own lines; the table complete or not
// there when the disk fills, a limit is met or the data does not load; what it takes on the
// command line; and standard input read as the file itself is, or refused in one line.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>  // posix_openpt
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

constexpr int frames = 513;
constexpr int samples = 570;
constexpr char oldFile[] = "somebody's old table, to be kept as it is";

static std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::istringstream in(text);
    std::string part;
    while (std::getline(in, part, separator)) parts.push_back(part);
    return parts;
}

static double number(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// ---- The table ------------------------------------------------------------------------------

// Frame 200 is 3 sectors of 57 frames and 29 frames on: sample row 290, line 291 of the file.
// Its values from the file's lines: the azimuth 40 degrees a sector and the phase scaled so the
// last sample lies at 40, the height less the straight line from the first to the last, the step
// from the line before, and the arrow 1.75 long for the largest step (the wrap line's included).
TEST(Table, HoldsEveryFrameAndFrame200IsSampleLine291) {
    TemporaryFolder folder;
    const RenderRun run =
        runRender({{"--data", SAMPLE_DATA_PATH, "--table", "frames.csv"}, folder.path()});
    ASSERT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(run.out, "");
    const std::vector<std::string> table = split(readFile(folder / "frames.csv"), '\n');
    ASSERT_EQ(table.size(), 1u + frames);
    EXPECT_EQ(table[0], "frame,sector,line,radius,azimuth_degrees,height,phase_step,arrow_length");
    for (int f = 0; f < frames; ++f) {
        EXPECT_EQ(split(table[1 + f], ',').size(), 8u) << table[1 + f];
        EXPECT_EQ(table[1 + f].rfind(std::to_string(f) + ",", 0), 0u) << table[1 + f];
    }

    const std::vector<std::string> lines = split(readFile(SAMPLE_DATA_PATH), '\n');
    ASSERT_GE(lines.size(), samples + 1u);
    std::vector<double> radius, phase, height;
    for (const std::string& line : lines) {
        const std::vector<std::string> fields = split(line, ',');
        radius.push_back(number(fields.at(1)));
        phase.push_back(number(fields.at(2)));
        height.push_back(number(fields.at(3)));
    }
    const int last = samples - 1;
    double largest = std::fabs(phase[samples] - phase[last]);
    for (int i = 1; i < samples; ++i) largest = std::max(largest, phase[i] - phase[i - 1]);

    const std::vector<std::string> row = split(table[1 + 200], ',');
    ASSERT_EQ(row.size(), 8u);
    EXPECT_EQ(row[1], "3");
    EXPECT_EQ(row[2], "291");
    EXPECT_EQ(number(row[3]), radius[290]);
    EXPECT_NEAR(number(row[4]), 3 * 40.0 + 40.0 * phase[290] / phase[last], 1e-9);
    EXPECT_NEAR(number(row[5]), height[290] - 290 * (height[last] - height[0]) / last, 1e-12);
    EXPECT_EQ(number(row[6]), phase[290] - phase[289]);
    EXPECT_NEAR(number(row[7]), 1.75 * (phase[290] - phase[289]) / largest, 1e-12);
}

// The sample data given on standard input, from its file and through a pipe, makes the same
// table, byte for byte.
TEST(Table, FromStandardInputIsTheSame) {
    TemporaryFolder folder;
    ASSERT_EQ(
        exitCode(runRender({{"--data", SAMPLE_DATA_PATH, "--table", "file.csv"}, folder.path()})),
        0);
    const std::string expected = readFile(folder / "file.csv");
    ASSERT_FALSE(expected.empty());

    RenderCommand fromFile({"--data", "-", "--table", "stdin.csv"}, folder.path());
    fromFile.inputFd = open(SAMPLE_DATA_PATH, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fromFile.inputFd, 0);
    const RenderRun fileRun = runRender(fromFile);
    close(fromFile.inputFd);
    EXPECT_EQ(exitCode(fileRun), 0) << fileRun.err;
    EXPECT_EQ(readFile(folder / "stdin.csv"), expected);

    int ends[2];
    ASSERT_EQ(pipe2(ends, O_CLOEXEC), 0);
    const std::string data = readFile(SAMPLE_DATA_PATH);  // smaller than a pipe holds
    ASSERT_EQ(write(ends[1], data.data(), data.size()), static_cast<ssize_t>(data.size()));
    close(ends[1]);
    RenderCommand fromPipe({"--data", "-", "--table", "pipe.csv"}, folder.path());
    fromPipe.inputFd = ends[0];
    const RenderRun pipeRun = runRender(fromPipe);
    close(ends[0]);
    EXPECT_EQ(exitCode(pipeRun), 0) << pipeRun.err;
    EXPECT_EQ(readFile(folder / "pipe.csv"), expected);
}

// --force replaces a table that stands at the name.
TEST(Table, ForceReplacesAnOldFile) {
    TemporaryFolder folder;
    ASSERT_TRUE(writeBytes(folder / "frames.csv", oldFile));
    const RenderRun run = runRender(
        {{"--data", SAMPLE_DATA_PATH, "--table", "frames.csv", "--force"}, folder.path()});
    EXPECT_EQ(exitCode(run), 0) << run.err;
    EXPECT_EQ(split(readFile(folder / "frames.csv"), '\n').size(), 1u + frames);
    EXPECT_EQ(folder.names(), std::vector<std::string>{"frames.csv"});
}

// ---- Complete or not there ------------------------------------------------------------------

struct FailCase {
    const char* name;
    std::vector<std::string> args;  // after --table frames.csv
    bool old;                       // an old file stands at the name
    std::vector<std::string> prefix;
    const char* says;
};

const std::string shortData = "short.dat";  // 300 rows: does not load

const FailCase failCases[] = {
    {"exists_without_force", {"--data", SAMPLE_DATA_PATH}, true, {}, "exists: give --force"},
    {"data_does_not_load",
     {"--data", shortData, "--force"},
     true,
     {},
     "no frame table: the data file '"},
    {"file_size_limit",
     {"--data", SAMPLE_DATA_PATH, "--force"},
     true,
     {"prlimit", "--fsize=4096", "--"},
     "File too large: the file-size limit (ulimit -f) of 4096 bytes is below what it writes"},
};

class TableFails : public CaseWithFolder<FailCase> {};

TEST_P(TableFails, LeavesNothingAndKeepsWhatWasThere) {
    std::string rows;
    for (int i = 1; i <= 300; ++i) rows += std::to_string(i) + ",1,0.5,0\n";
    ASSERT_TRUE(writeBytes(folder / shortData, rows));
    if (c.old) {
        ASSERT_TRUE(writeBytes(folder / "frames.csv", oldFile));
    }
    const std::vector<std::string> before = folder.names();
    std::vector<std::string> args = {"--table", "frames.csv"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    RenderCommand command(args, folder.path());
    command.prefix = c.prefix;

    const RenderRun run = runRender(command);

    EXPECT_TRUE(failedInOneLine(run, 1, c.says));
    EXPECT_EQ(folder.names(), before);
    if (c.old) {
        EXPECT_EQ(readFile(folder / "frames.csv"), oldFile);
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, TableFails, testing::ValuesIn(failCases), caseName);

// A file system with room for all of the table but its last page (tmpfs hands out pages of 4096
// bytes); mounting needs root, as in CI.
TEST(Table, FullDiskLeavesNoFile) {
    TemporaryFolder made;
    ASSERT_EQ(
        exitCode(runRender({{"--data", SAMPLE_DATA_PATH, "--table", "frames.csv"}, made.path()})),
        0);
    const long long size = static_cast<long long>(readFile(made / "frames.csv").size());
    ASSERT_GT(size, 3 * 4096);
    TemporaryFolder folder;
    const std::string room = "size=" + std::to_string((size + 4095) / 4096 * 4096 - 4096);
    if (mount("tmpfs", folder.path().c_str(), "tmpfs", 0, room.c_str()) != 0) {
        GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    const RenderRun run =
        runRender({{"--data", SAMPLE_DATA_PATH, "--table", "frames.csv"}, folder.path()});
    const std::vector<std::string> left = folder.names();
    umount2(folder.path().c_str(), MNT_DETACH);
    EXPECT_TRUE(failedInOneLine(run, 1, "cannot write 'frames.csv': No space left on device"));
    EXPECT_EQ(left, std::vector<std::string>{});
}

// ---- The command line -----------------------------------------------------------------------

struct RefusedCase {
    const char* name;
    std::vector<std::string> args;
    const char* says;
};

const RefusedCase refusedCases[] = {
    {"with_a_view",
     {"--table", "t.csv", "--view", "2"},
     "--table writes the frame table only: it takes --data and --force, not --view"},
    {"with_an_output",
     {"--table", "t.csv", "out.png"},
     "--table writes the frame table in place of a picture: give no output file, not 'out.png'"},
    {"with_check",
     {"--check", "--table", "t.csv"},
     "--check takes only --data and --fixed, not --table"},
    {"to_standard_output", {"--table", "-"}, "--table needs a file name"},
    {"empty_name", {"--table="}, "--table needs a file name"},
};

class TableRefused : public CaseWithFolder<RefusedCase> {};

TEST_P(TableRefused, ExitsTwoAndWritesNothing) {
    const RenderRun run = runRender({c.args, folder.path()});
    EXPECT_TRUE(failedInOneLine(run, 2, c.says));
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, TableRefused, testing::ValuesIn(refusedCases), caseName);

// ---- Standard input -------------------------------------------------------------------------

// A picture of the data on standard input is the picture of the data file.
TEST(StandardInput, GivesThePictureOfTheFile) {
    TemporaryFolder folder;
    const RenderRun fromFile =
        runRender({{"--frame", "200", "--data", SAMPLE_DATA_PATH, "file.png"}, folder.path()});
    ASSERT_EQ(exitCode(fromFile), 0) << fromFile.err;
    RenderCommand command({"--frame", "200", "--data", "-", "stdin.png"}, folder.path());
    command.inputFd = open(SAMPLE_DATA_PATH, O_RDONLY | O_CLOEXEC);
    ASSERT_GE(command.inputFd, 0);
    const RenderRun fromInput = runRender(command);
    close(command.inputFd);
    ASSERT_EQ(exitCode(fromInput), 0) << fromInput.err;
    EXPECT_EQ(fromInput.err, "");
    EXPECT_TRUE(isPng(folder / "stdin.png"));
    EXPECT_EQ(readFile(folder / "stdin.png"), readFile(folder / "file.png"));
}

// Closed, a terminal, a device: nothing a user can have meant to give.
enum class Input { closed, terminal, device };

struct InputCase {
    const char* name;
    Input input;
    const char* says;
};

const InputCase inputCases[] = {
    {"closed", Input::closed, "standard input is closed: give the data on it (--data - < FILE"},
    {"terminal", Input::terminal,
     "standard input is a terminal: give the data on it (--data - < FILE"},
    {"dev_null", Input::device, "standard input is a character device: give the data on it"},
};

class StandardInputRefused : public CaseWithFolder<InputCase> {};

TEST_P(StandardInputRefused, InOneLine) {
    RenderCommand command({"--data", "-", "--table", "t.csv"}, folder.path());
    int terminal = -1;
    if (c.input == Input::closed) command.closed = {0};
    if (c.input == Input::device) command.inputFd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (c.input == Input::terminal) {
        terminal = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
        ASSERT_GE(terminal, 0) << std::strerror(errno);
        ASSERT_EQ(grantpt(terminal) | unlockpt(terminal), 0);
        command.inputFd = open(ptsname(terminal), O_RDWR | O_NOCTTY | O_CLOEXEC);
    }
    if (c.input != Input::closed) {
        ASSERT_GE(command.inputFd, 0) << std::strerror(errno);
    }

    const RenderRun run = runRender(command);

    if (command.inputFd >= 0) close(command.inputFd);
    if (terminal >= 0) close(terminal);
    EXPECT_TRUE(failedInOneLine(run, 1, c.says));
    EXPECT_EQ(folder.names(), std::vector<std::string>{});
}

INSTANTIATE_TEST_SUITE_P(Cases, StandardInputRefused, testing::ValuesIn(inputCases), caseName);
