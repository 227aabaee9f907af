// orbit-viewer-render --check on the mistakes people make in their own files: each fixture is a
// small file of 571 rows written the way a spreadsheet, a Fortran program or a European locale
// writes them, and the report must give the rows and the wrap line where they are, and say what
// the viewer reads of the first misread line, worked out here by the reading rules (a field ends
// at the first comma of the rest of the line, or else at its first space; a tab is no separator).
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

using namespace std::string_literals;

constexpr int rowsWritten = 571;  // 570 sample rows and the wrap line

// Row i (0 to 570) holds index i + 1, radius 2, phase (i + 1) / 4 and height 0.5: no written
// number is 0, so any 0 the viewer reads is a misreading.
static std::string rows(const std::function<std::string(int, double)>& format, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += format(i + 1, (i + 1) * 0.25) + "\n";
    return text;
}

// One row as printf writes it.
template <typename... Values>
static std::string rowLine(const char* format, Values... values) {
    char line[80];
    std::snprintf(line, sizeof line, format, values...);
    return line;
}

static std::string withSeparator(const char* separator, int count = rowsWritten) {
    return rows(
        [&](int index, double phase) {
            return rowLine("%d%s2%s%g%s0.5", index, separator, separator, phase, separator);
        },
        count);
}

struct CheckCase {
    const char* name;
    std::string contents;
    int status;
    std::vector<std::string> lines;  // in this order in the report, among others
};

const std::string wellWritten = withSeparator(",");

// Lines of a well-written file with some lines changed, by their numbers.
static std::string changed(const std::map<int, std::string>& texts) {
    std::string contents;
    std::size_t start = 0;
    for (int n = 1; start < wellWritten.size(); ++n) {
        const std::size_t end = wellWritten.find('\n', start) + 1;
        const auto text = texts.find(n);
        contents +=
            text != texts.end() ? text->second + "\n" : wellWritten.substr(start, end - start);
        start = end;
    }
    return contents;
}

static std::string changed(int line, const std::string& text) { return changed({{line, text}}); }

static std::string repeated(const std::string& text, int times) {
    std::string all;
    for (int i = 0; i < times; ++i) all += text;
    return all;
}

// The well-written file with CR LF line ends, a blank line first and one after row 100.
static std::string crLfWithBlankLines() {
    std::string contents = "\r\n";
    int row = 0;
    for (const char c : wellWritten) {
        if (c != '\n') {
            contents += c;
            continue;
        }
        contents += "\r\n";
        if (++row == 100) contents += "\r\n";
    }
    return contents;
}

const std::string soundRowsAndWrap[] = {"sample rows: 570 of 570, lines 1 to 570",
                                        "wrap line: line 571, wrap phase 142.75"};

const CheckCase checkCases[] = {
    {"well_written",
     wellWritten,
     0,
     {soundRowsAndWrap[0], soundRowsAndWrap[1],
      "nothing suspicious: the viewer reads the file as written"}},
    // Blank lines are not rows, but they are lines: the numbers are an editor's.
    {"blank_lines_and_cr_lf",
     crLfWithBlankLines(),
     0,
     {"sample rows: 570 of 570, lines 2 to 572", "wrap line: line 573, wrap phase 142.75",
      "nothing suspicious: the viewer reads the file as written"}},
    {"csv_header",
     "index,radius,phase,height\n" + wellWritten,
     1,
     {"sample rows: 570 of 570, lines 1 to 570", "wrap line: line 571, wrap phase 142.5",
      "  line 1: 'index,radius,phase,height' read as 0, 0, 0, 0",
      "lines after the wrap line: not read", "  line 572: '571,2,142.75,0.5'"}},
    {"tabs",
     withSeparator("\t"),
     1,
     {"wrap line: line 571, wrap phase 0", "fields separated by tabs",
      "  line 1: '1\\t2\\t0.25\\t0.5' read as 1, 0, 0, 0, written 1, 2, 0.25, 0.5",
      "  and 568 more lines", "the last sample's phase is 0"}},
    {"comma_and_space",
     withSeparator(", "),
     1,
     {soundRowsAndWrap[1], "', ' between fields",
      "  line 1: '1, 2, 0.25, 0.5' read as 1, 2, 0.25, 0, written 1, 2, 0.25, 0.5",
      "  and 568 more lines"}},
    {"two_spaces",
     withSeparator("  "),
     1,
     {"wrap line: line 571, wrap phase 2", "runs of spaces",
      "  line 1: '1  2  0.25  0.5' read as 1, 0, 2, 0, written 1, 2, 0.25, 0.5"}},
    {"aligned_columns",
     rows([](int index,
             double phase) { return rowLine("%6d%10.4f%10.4f%10.4f", index, 2.0, phase, 0.5); },
          rowsWritten),
     1,
     {"wrap line: line 571, wrap phase 0", "runs of spaces",
      "  line 1: '     1    2.0000    0.2500    0.5000' read as 0, 0, 0, 0, written 1, 2, 0.25, "
      "0.5",
      "  and 568 more lines"}},
    // "1;2,00;0,25;0,50": the fields end at the commas, "1;2", "00;0", "25;0" and "50".
    {"semicolons_and_decimal_commas",
     rows(
         [](int index, double phase) {
             return rowLine("%d;2,00;%d,%02d;0,50", index, static_cast<int>(phase),
                            static_cast<int>(phase * 100) % 100);
         },
         rowsWritten),
     1,
     {"wrap line: line 571, wrap phase 75", "decimal commas",
      "  line 1: '1;2,00;0,25;0,50' read as 1, 0, 25, 50, written 1, 2, 0.25, 0.5",
      "fields separated by ';'"}},
    {"three_columns",
     rows([](int, double phase) { return rowLine("2,%g,0.5", phase); }, rowsWritten),
     1,
     {"wrap line: line 571, wrap phase 0.5", "fewer than four numbers",
      "  line 1: '2,0.25,0.5' read as 2, 0.25, 0.5, 0, written 2, 0.25, 0.5",
      "  and 568 more lines"}},
    {"five_columns",
     changed(7, "7,2,1.75,0.5,9"),
     1,
     {soundRowsAndWrap[1], "more than four numbers",
      "  line 7: '7,2,1.75,0.5,9' read as 7, 2, 1.75, 0.5, written 7, 2, 1.75, 0.5, 9"}},
    {"empty_field",
     changed(3, "3,,0.75,0.5"),
     1,
     {soundRowsAndWrap[1], "an empty field: it reads as 0",
      "  line 3: '3,,0.75,0.5' read as 3, 0, 0.75, 0.5, written 3, 0, 0.75, 0.5"}},
    // A comma at the end of a row closes it: no empty field follows.
    {"trailing_comma",
     changed(9, "9,2,2.25,0.5,"),
     0,
     {soundRowsAndWrap[0], soundRowsAndWrap[1],
      "nothing suspicious: the viewer reads the file as written"}},
    {"nan_and_infinity",
     changed(5, "5,2,1.25,nan").replace(wellWritten.find("6,2,"), 4, "6,1e999,"),
     1,
     {"NaN or infinity", "  line 5: '5,2,1.25,nan' read as 5, 2, 1.25, 0, written 5, 2, 1.25, nan",
      "  line 6: '6,1e999,1.5,0.5' read as 6, inf, 1.5, 0.5, written 6, inf, 1.5, 0.5"}},
    // A sign does not hide the name: '-inf' reads as 0 too.
    {"signed_infinity",
     changed(5, "5,2,1.25,-inf"),
     1,
     {"NaN or infinity", "  line 5: '5,2,1.25,-inf' read as 5, 2, 1.25, 0"}},
    // Closing the loop by repeating the first row: the first frame's increment is 0.25 - 142.5.
    {"wrap_line_repeats_the_first_row",
     changed(571, "571,2,0.25,0.5"),
     1,
     {"wrap line: line 571, wrap phase 0.25",
      "the wrap line's phase 0.25 makes the first frame's increment -142.25 against at most "
      "0.25"}},
    {"phase_that_does_not_move",
     rows([](int index, double) { return std::to_string(index) + ",2,7,0.5"; }, rowsWritten),
     1,
     {"wrap line: line 571, wrap phase 7", "every phase increment is below 1e-6"}},
    // The viewer keeps 1023 bytes of a line: the height's digits after the zeros are lost.
    {"over_long_line",
     changed(4, "4,2,1," + std::string(1100, '0') + "0.5"),
     1,
     {soundRowsAndWrap[1], "longer than 1023 bytes",
      // The line is shown by its first 60 bytes.
      "  line 4: '4,2,1," + std::string(54, '0') +
          "...' read as 4, 2, 1, 0, written 4, 2, 1, 0.5"}},
    {"too_few_rows",
     withSeparator(",", 100),
     1,
     {"sample rows: 100 of 570, lines 1 to 100", "wrap line: none", "too few rows"}},
    {"no_wrap_line",
     withSeparator(",", 570),
     1,
     {"sample rows: 570 of 570, lines 1 to 570", "wrap line: none", "no wrap line"}},
    // Bytes named for what they are: a NUL ends the viewer's text of its line, and a line that
    // starts with one is blank to it, so that every row after it moves up one.
    {"nul_inside_a_line",
     changed(6, "6,2\0,1.5,0.5"s),
     1,
     {"a NUL byte", "  line 6: '6,2\\x00,1.5,0.5' read as 6, 2, 0, 0, written 6, 2, 1.5, 0.5"}},
    {"nul_at_the_start_of_a_line",
     changed(6,
             "\0"
             "6,2,1.5,0.5"s),
     1,
     {"wrap line: none", "a NUL byte", "  line 6: '\\x006,2,1.5,0.5' skipped as blank"}},
    {"end_mark_with_more_after_it",
     changed(301,
             "\x1a"
             "301,2,75.25,0.5"),
     1,
     {"sample rows: 300 of 570, lines 1 to 300",
      "a 0x1A byte (the old end-of-file mark) on line 301: the viewer reads nothing after it"}},
    // A UTF-8 mark reads into the index, which the viewer does not use; times are an index too.
    {"byte_order_mark_read_as_meant",
     "\xef\xbb\xbf" + wellWritten,
     0,
     {soundRowsAndWrap[1], "nothing suspicious"}},
    {"times_in_the_index",
     rows([](int index,
             double phase) { return rowLine("%.3f,2,%g,0.5", index * 0.125 + 0.001, phase); },
          rowsWritten),
     0,
     {soundRowsAndWrap[1], "nothing suspicious"}},
    // The index column, which the viewer never reads, shows rows out of their place.
    {"row_written_twice_for_the_next",
     changed(11, "10,2,2.5,0.5"),
     1,
     {"the index column goes back, repeats or skips",
      "  line 11: index 10 after 10 on line 10 (repeats)"}},
    {"rows_swapped",
     changed({{11, "12,2,3,0.5"}, {12, "11,2,2.75,0.5"}}),
     1,
     {"the index column goes back, repeats or skips",
      "  line 11: index 12 after 10 on line 10 (skips)",
      "  line 12: index 11 after 12 on line 11 (goes back)"}},
    // Frame 0 of every sector takes the increment across the wrap: 0 draws no arrow.
    {"wrap_line_repeats_the_last_row",
     changed(571, "571,2,142.5,0.5"),
     1,
     {"wrap line: line 571, wrap phase 142.5",
      "the wrap line repeats the last sample's phase 142.5: the first frame's increment is 0"}},
    // The azimuths are the phases over the last one: one of 1e-9 or a rounding error of 0
    // scatters them.
    {"last_phase_of_1e_minus_9",
     changed(570, "570,2,1e-9,0.5"),
     1,
     {"the last sample's phase is 1e-09, 0 within rounding against the phases' range of 142.25"}},
    {"last_phase_a_rounding_error_below_0",
     changed(570, "570,2,-1.2e-16,0.5"),
     1,
     {"the last sample's phase is -1.2e-16, 0 within rounding"}},
    // The phase (i + 1) / 4 taken modulo 2 pi: its first fall comes after 6.25, at line 26.
    {"phase_wrapped_into_one_turn",
     rows([](int index,
             double phase) { return rowLine("%d,2,%.9g,0.5", index, std::fmod(phase, 2 * M_PI)); },
          rowsWritten),
     1,
     {"the phase falls back by about 2 pi", "  line 26: phase 0.216815 after 6.25 on line 25"}},
    // The views show 3 units from the centre, and the axes are 4 long.
    {"radius_and_height_in_mm",
     rows([](int index, double phase) { return rowLine("%d,2000,%g,500", index, phase); },
          rowsWritten),
     1,
     {"the marker is outside every view's picture in all 513 frames: its radius runs 2000 to "
      "2000 and its height runs 500 to 500"}},
    {"radius_and_height_in_m",
     rows([](int index, double phase) { return rowLine("%d,0.002,%g,0.0005", index, phase); },
          rowsWritten),
     1,
     {"the marker stays within 0.04 of the origin (1% of the axes' length) in all 513 frames: "
      "its radius runs 0.002 to 0.002"}},
    // A line is shown by its first 60 bytes, or fewer where the 60th is inside a character.
    {"line_shown_to_a_character_boundary",
     changed(4, "4,2,1,0.5,x" + repeated("\xc3\xa9", 40)),
     1,
     {"  line 4: '4,2,1,0.5,x" + repeated("\xc3\xa9", 24) + "...' read as 4, 2, 1, 0.5"}},
};

class Check : public testing::TestWithParam<CheckCase> {};

TEST_P(Check, ReportsRowsWrapLineAndEveryMisreading) {
    const CheckCase& c = GetParam();
    TemporaryFolder scratch;
    writeBytes(scratch / "mine.dat", c.contents);

    // No display and no Xvfb on PATH: the check needs neither.
    const RenderRun run = runRender(
        {{"--check", "--data", "mine.dat"}, scratch.path(), {"PATH=/nonexistent", "DISPLAY="}});

    EXPECT_EQ(exitCode(run), c.status) << run.out << run.err;
    EXPECT_EQ(run.err, "");
    const std::string opened =
        "data file: " + (std::filesystem::canonical(scratch.path()) / "mine.dat").string() + "\n";
    EXPECT_EQ(run.out.rfind(opened, 0), 0u) << run.out;
    std::size_t at = 0;
    for (const std::string& line : c.lines) {
        const std::size_t found = run.out.find("\n" + line, at);
        ASSERT_NE(found, std::string::npos) << "no line '" << line << "' in order in:\n" << run.out;
        at = found + 1;
    }
    EXPECT_EQ(scratch.names(), std::vector<std::string>{"mine.dat"});
}

INSTANTIATE_TEST_SUITE_P(Files, Check, testing::ValuesIn(checkCases), caseName);

TEST(Check, MissingFileIsNamedAndFails) {
    TemporaryFolder scratch;
    const RenderRun run = runRender({{"--check", "--data", "nope.dat"}, scratch.path(), {}});
    EXPECT_EQ(exitCode(run), 1);
    EXPECT_EQ(run.out,
              "data file: " + (std::filesystem::canonical(scratch.path()) / "nope.dat").string() +
                  "\ncannot be opened: No such file or directory\n");
}

// An output, or an option of a render, with --check is a mistake of the command line; so is
// --fixed without --check or without a file, and --force without --fixed.
TEST(Check, TakesNoOutputAndNoRenderOption) {
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--check", "out.png"},
                                                 {"--check", "--frame", "3"},
                                                 {"--check", "--fixed", "f.dat", "--view", "2"},
                                                 {"--fixed", "f.dat"},
                                                 {"--fixed", "f.dat", "out.png"},
                                                 {"--check", "--fixed", "-"},
                                                 {"--check", "--fixed="},
                                                 {"--check", "--force"}}) {
        TemporaryFolder folder;
        const RenderRun run = runRender({args, folder.path(), {}});
        EXPECT_EQ(exitCode(run), 2) << args[1];
        EXPECT_TRUE(isOneLine(run.err)) << run.err;
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(folder.names(), std::vector<std::string>{}) << args[1];
    }
}

// A report that cannot be written is lost, and says so: before, to a full disk or a closed
// standard output the check exited as if it had been read.
TEST(Check, ReportThatCannotBeWrittenFailsWithStatus2) {
    const struct {
        const char* name;
        bool closed;  // else to /dev/full
        std::string reason;
    } cases[] = {{"full", false, "No space left on device"},
                 {"closed", true, "Bad file descriptor"}};
    for (const auto& c : cases) {
        RenderCommand command({"--check", "--data", SAMPLE_DATA_PATH});
        if (c.closed) {
            command.closed = {1};
        } else {
            command.prefix = {"sh", "-c", "exec \"$@\" > /dev/full", "sh"};
        }
        const RenderRun run = runRender(command);
        EXPECT_EQ(exitCode(run), 2) << c.name;
        EXPECT_EQ(run.err, "orbit-viewer-render: cannot write the report to standard output: " +
                               c.reason + "\n")
            << c.name;
    }
}
