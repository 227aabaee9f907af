// orbit-viewer-render --check on the mistakes people make in their own files: each fixture is a
// small file of 571 rows written the way a spreadsheet, a Fortran program or a European locale
// writes them, and the report must give the rows and the wrap line where they are, and say what
// the viewer reads of the first misread line, worked out here by the reading rules (a field ends
// at the first comma of the rest of the line, or else at its first space; a tab is no separator).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "render_runner.h"
#include "tests/support/named_case.h"

constexpr int rowsWritten = 571;  // 570 sample rows and the wrap line

// Row i (0 to 570) holds index i + 1, radius 2, phase (i + 1) / 4 and height 0.5: no written
// number is 0, so any 0 the viewer reads is a misreading.
static std::string rows(const std::function<std::string(int, double)>& format, int count) {
    std::string text;
    for (int i = 0; i < count; ++i) text += format(i + 1, (i + 1) * 0.25) + "\n";
    return text;
}

static std::string withSeparator(const char* separator, int count = rowsWritten) {
    return rows(
        [&](int index, double phase) {
            char line[80];
            std::snprintf(line, sizeof line, "%d%s2%s%g%s0.5", index, separator, separator, phase,
                          separator);
            return std::string(line);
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

// Lines of a well-written file with one line changed.
static std::string changed(int line, const std::string& text) {
    std::string contents;
    std::size_t start = 0;
    for (int n = 1; start < wellWritten.size(); ++n) {
        const std::size_t end = wellWritten.find('\n', start) + 1;
        contents += n == line ? text + "\n" : wellWritten.substr(start, end - start);
        start = end;
    }
    return contents;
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
     rows(
         [](int index, double phase) {
             char line[80];
             std::snprintf(line, sizeof line, "%6d%10.4f%10.4f%10.4f", index, 2.0, phase, 0.5);
             return std::string(line);
         },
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
             char line[80];
             std::snprintf(line, sizeof line, "%d;2,00;%d,%02d;0,50", index,
                           static_cast<int>(phase), static_cast<int>(phase * 100) % 100);
             return std::string(line);
         },
         rowsWritten),
     1,
     {"wrap line: line 571, wrap phase 75", "decimal commas",
      "  line 1: '1;2,00;0,25;0,50' read as 1, 0, 25, 50, written 1, 2, 0.25, 0.5",
      "fields separated by ';'"}},
    {"three_columns",
     rows(
         [](int, double phase) {
             char line[80];
             std::snprintf(line, sizeof line, "2,%g,0.5", phase);
             return std::string(line);
         },
         rowsWritten),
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

// An output, or an option of a render, with --check is a mistake of the command line.
TEST(Check, TakesNoOutputAndNoRenderOption) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"--check", "out.png"}, {"--check", "--frame", "3"}}) {
        const RenderRun run = runRender({args, "", {}});
        EXPECT_EQ(exitCode(run), 2) << args[1];
        EXPECT_TRUE(isOneLine(run.err)) << run.err;
        EXPECT_EQ(run.out, "");
    }
}
