// The frame table as --table writes it, in-process: its rows against the frame table the
// viewer's loader prepared from a fixture whose lines are not its rows (blank lines, CR LF and
// lone CR line ends, a line that starts with a NUL byte), every number read back exactly and in
// any locale; and the numbering of the data file's lines by the viewer's line rules.
#include "render/data/frame_rows.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "tests/data/sample_text.h"
#include "tests/support/loader_test.h"
#include "tests/support/named_case.h"

namespace {

using ::operator<<;  // the cases print by their names

constexpr int frames = 513;
constexpr int perSector = 57;       // frames of one 40-degree sector
constexpr int stride = 10;          // every tenth sample row is a frame
constexpr double fullArrow = 1.75;  // the largest increment's arrow: shaft 1.25, cone 0.5
constexpr double radianDegrees = 180 / M_PI;
const char header[] = "frame,sector,line,radius,azimuth_degrees,height,phase_step,arrow_length";

// A file of the rows with the line of each sample row as it is laid out.
struct LaidOut {
    std::string bytes;
    std::vector<long long> lineOfRow;
};

// A blank first line; rows 0 to 99 end in CR LF, 100 to 199 in a lone CR, the rest in LF; blank
// lines after rows 100 (a lone CR), 300 (one that starts with a NUL byte) and 400 (two).
LaidOut laidOut(const SampleRows& rows) {
    LaidOut laid;
    long long line = 0;
    const auto add = [&](const std::string& bytes) {
        laid.bytes += bytes;
        ++line;
    };
    add("\n");
    const std::vector<std::string> lines = sampleLines(rows);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        add(lines[i] + (i < 100 ? "\r\n" : i < 200 ? "\r" : "\n"));
        if (i < static_cast<std::size_t>(sampleCount)) laid.lineOfRow.push_back(line);
        if (i == 100) add("\r");
        if (i == 300) add(std::string("\0 after a NUL byte\n", 19));
        if (i == 400) add("\n"), add("\n");
    }
    return laid;
}

std::vector<std::vector<std::string>> csvRows(const std::string& text) {
    std::vector<std::vector<std::string>> table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        std::vector<std::string> fields;
        std::istringstream cells(line);
        std::string cell;
        while (std::getline(cells, cell, ',')) fields.push_back(cell);
        table.push_back(fields);
    }
    return table;
}

// The whole field as a double, in the C locale; NaN for anything else.
double number(const std::string& field) {
    char* end = nullptr;
    const double value = std::strtod(field.c_str(), &end);
    return !field.empty() && *end == '\0' ? value : NAN;
}

class FrameRows : public LoaderTest {
   protected:
    // The fixture written, its lines numbered and its frames loaded; the table's text.
    std::string tableOf(const LaidOut& laid) {
        FixtureDirectory::write("dat.dat", laid.bytes);
        std::FILE* stream = std::fopen("dat.dat", "rb");
        EXPECT_NE(stream, nullptr);
        if (stream == nullptr) return "";
        EXPECT_EQ(numberSampleLines(stream, lineOfRow), sampleCount);
        std::fclose(stream);
        EXPECT_EQ(loadCapturingOutput().status, loadOk);
        return frameTableCsv(lineOfRow);
    }

    long long lineOfRow[sampleCount] = {};
};

// Row f: the frame, its sector, the line its sample row came from, and the loaded table's
// values, exactly; the azimuth and the arrow also as worked out here from the written numbers.
TEST_F(FrameRows, EachRowIsTheLoadedFrameWithItsSampleLine) {
    const SampleRows rows = irregularRows();  // distinct radii; a height with no drift
    const LaidOut laid = laidOut(rows);
    const std::vector<std::vector<std::string>> table = csvRows(tableOf(laid));
    ASSERT_EQ(table.size(), 1u + frames);
    EXPECT_EQ(table[0], csvRows(header)[0]);

    const int last = sampleCount - 1;
    double largest = std::fabs(rows.wrapPhase - rows.phase[last]);
    for (int i = 1; i < sampleCount; ++i) {
        largest = std::max(largest, std::fabs(rows.phase[i] - rows.phase[i - 1]));
    }
    for (int f = 0; f < frames; ++f) {
        SCOPED_TRACE("frame " + std::to_string(f));
        const std::vector<std::string>& row = table[1 + f];
        ASSERT_EQ(row.size(), 8u);
        const int s = stride * (f % perSector);
        const int sector = f / perSector;
        EXPECT_EQ(row[0], std::to_string(f));
        EXPECT_EQ(row[1], std::to_string(sector));
        EXPECT_EQ(row[2], std::to_string(laid.lineOfRow[s]));
        const double step =
            s == 0 ? rows.wrapPhase - rows.phase[last] : rows.phase[s] - rows.phase[s - 1];
        EXPECT_EQ(number(row[3]), rows.radius[s]);
        EXPECT_EQ(number(row[3]), frameRadius[f]);
        EXPECT_EQ(number(row[4]), frameAzimuth[f] * radianDegrees);
        EXPECT_NEAR(number(row[4]), 40.0 * sector + 40.0 * rows.phase[s] / rows.phase[last], 1e-9);
        EXPECT_EQ(number(row[5]), rows.height[s]);
        EXPECT_EQ(number(row[5]), frameHeight[f]);
        EXPECT_EQ(number(row[6]), step);
        EXPECT_EQ(number(row[6]), frameRateValue[f]);
        EXPECT_NEAR(number(row[7]), fullArrow * step / largest, 1e-12);
    }
}

// The same text when the numeric locale writes decimal commas.
TEST_F(FrameRows, TextDoesNotDependOnTheLocale) {
    const std::string inC = tableOf(laidOut(irregularRows()));
    const char* comma = nullptr;
    for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8", "ru_RU.UTF-8"}) {
        if (std::setlocale(LC_ALL, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ",") == 0) {
            comma = name;
            break;
        }
    }
    if (comma == nullptr) {
        std::setlocale(LC_ALL, "C");
        GTEST_SKIP() << "no locale with a decimal comma is installed (LOCPATH?)";
    }
    char shown[16];
    std::snprintf(shown, sizeof shown, "%g", 0.5);  // shows the locale is in force
    const std::string inLocale = frameTableCsv(lineOfRow);
    std::setlocale(LC_ALL, "C");
    EXPECT_STREQ(shown, "0,5") << comma;
    EXPECT_EQ(inLocale, inC) << comma;
}

// ---- Lines ----------------------------------------------------------------------------------

struct LinesCase {
    const char* name;
    std::string bytes;
    std::vector<long long> lines;  // of each row found
};

const LinesCase linesCases[] = {
    {"lf", "1,2,3,4\n5,6,7,8\n", {1, 2}},
    {"cr_lf", "a\r\nb\r\n", {1, 2}},
    {"lone_cr", "a\rb\r", {1, 2}},
    {"no_last_line_end", "a\nb", {1, 2}},
    // Lines 1, 2, 4 (CR LF) and 5 (a lone CR) are blank.
    {"blank_lines_counted", "\n\na\n\r\n\rb\n", {3, 6}},
    {"nul_first_is_blank", std::string("\0x\na\n", 5), {2}},
    {"end_mark_ends_the_file",
     "a\n\x1a"
     "b\n",
     {1}},
    {"long_line_is_one", std::string(3000, 'x') + "\na\n", {1, 2}},
};

class SampleLines : public testing::TestWithParam<LinesCase> {};

TEST_P(SampleLines, NumbersTheRowsAsTheReaderSplitsTheLines) {
    const LinesCase& c = GetParam();
    std::FILE* stream = fmemopen(const_cast<char*>(c.bytes.data()), c.bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    long long lines[sampleCount] = {};
    const int rows = numberSampleLines(stream, lines);
    std::fclose(stream);
    EXPECT_EQ(std::vector<long long>(lines, lines + rows), c.lines);
}

INSTANTIATE_TEST_SUITE_P(Files, SampleLines, testing::ValuesIn(linesCases), caseName);

// The wrap line and what follows it are no sample rows.
TEST(SampleLinesOf, StopAfterTheLastSampleRow) {
    std::string bytes;
    for (int i = 0; i < sampleCount + 30; ++i) bytes += "1,2,3,4\n";
    std::FILE* stream = fmemopen(&bytes[0], bytes.size(), "rb");
    ASSERT_NE(stream, nullptr);
    long long lines[sampleCount] = {};
    EXPECT_EQ(numberSampleLines(stream, lines), sampleCount);
    std::fclose(stream);
    EXPECT_EQ(lines[sampleCount - 1], sampleCount);
}

}  // namespace
