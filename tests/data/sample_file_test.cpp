// The reader of "dat.dat": numbers, fields, lines, and whole files.
#include "data/sample_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "data/column_storage.h"
#include "tests/data/sample_text.h"
#include "tests/support/fixture_directory.h"
#include "tests/support/loader_test.h"

using namespace std::string_literals;

namespace {

// ---- Numbers --------------------------------------------------------------------------------

struct NumberCase {
    const char* text;
    double expected;
};

const NumberCase numberCases[] = {
    {"7", 7.0},
    {"+7", 7.0},
    {"-7", -7.0},
    {" \t 7", 7.0},
    {"007", 7.0},
    {"+-7", 0.0},
    {"- 7", 0.0},
    {"", 0.0},
    {"-", 0.0},
    {".", 0.0},
    {".5", 0.5},
    {"5.", 5.0},
    {"1.e3", 1.0},  // a point needs a digit after it to be part of the number
    {"\v\f\r7", 7.0},
    {"-.5e-1", -0.05},
    {"1.5.5", 1.5},
    {"12abc", 12.0},
    // Exponents: four letters, a sign, and at least one digit.
    {"1E2", 100.0},
    {"1e+2", 100.0},
    {"4e-2", 0.04},
    {"2.5d1", 25.0},
    {"2.5D1", 25.0},
    {"1D2", 100.0},
    {"3d-1", 0.3},
    {"1e", 1.0},
    {"1e+", 1.0},
    {"1e-", 1.0},
    {"1d", 1.0},
    {"1ex", 1.0},
    {"1e5e5", 1e5},
    {"e5", 0.0},
    {".e5", 0.0},
    {"5+3", 5.0},
    {"5-3", 5.0},
    // No hexadecimal, infinity or not-a-number forms.
    {"0x10", 0.0},
    {"0X1p3", 0.0},
    {"inf", 0.0},
    {"-inf", 0.0},
    {"infinity", 0.0},
    {"nan", 0.0},
    {"NAN(1)", 0.0},
    // Out of range: too large is infinite, too small is zero.
    {"1e400", HUGE_VAL},
    {"-1e400", -HUGE_VAL},
    {"1d400", HUGE_VAL},
    {"1.7976931348623159e308", HUGE_VAL},
    {"1e99999999999999999999", HUGE_VAL},
    {"1e-400", 0.0},
    {"-1e-400", 0.0},
    {"1e-99999999999999999999", 0.0},
    {"0e99999", 0.0},
    // Correct rounding; the compiler rounds the literals correctly as well.
    {"0.1", 0.1},
    {"1.7976931348623157e308", 1.7976931348623157e308},
    {"2.2250738585072011e-308", 2.2250738585072011e-308},
    {"9007199254740993", 9007199254740992.0},                          // halfway, to even
    {"1.00000000000000011102230246251565404236316680908203125", 1.0},  // halfway, to even
    {"1.00000000000000011102230246251565404236316680908203126", 1.0000000000000002},
    {"4.9e-324", 4.9e-324},
};

TEST(ParseNumber, ReadsTheLongestNumberPrefix) {
    for (const NumberCase& c : numberCases) {
        EXPECT_EQ(parseNumber(c.text), c.expected) << '"' << c.text << '"';
    }
}

// Results near the ends of the double range, subnormals included, agree with the C library.
TEST(ParseNumber, MatchesTheCLibraryAtTheEndsOfTheRange) {
    std::vector<std::string> texts = {
        "1e-310",
        "-1e-310",
        "0.0001e-306",
        "100e-312",
        "4.9e-324",
        "3e-324",
        "1.5e-323",
        "2.4703282292062328e-324",
        "2e-324",
        "2.4703282292062327e-324",
        "2.2250738585072009e-308",
        "1e308",
        "1e309",
        "0.1e310",
        "-1.7976931348623159e308",
        "0." + std::string(320, '0') + "1",
        "0." + std::string(400, '0') + "1",
        "1" + std::string(400, '0'),
        "0." + std::string(400, '0') + "1e400",
        // Far more digits than a double holds, and an exponent that makes up for them; the
        // longest is longer than a line.
        "0." + std::string(500, '0') + "1e810",
        "0." + std::string(500, '0') + "1e170",
        "1" + std::string(500, '0') + "e-810",
        "1" + std::string(500, '0') + "e-830",
        "1" + std::string(1100, '0') + "e-1000",
    };
    for (const std::string& text : texts) {
        std::string dForm = text;
        for (char& c : dForm) {
            if (c == 'e') c = 'd';
        }
        double expected = std::strtod(text.c_str(), nullptr);
        EXPECT_EQ(parseNumber(text.c_str()), expected) << text;
        EXPECT_EQ(parseNumber(dForm.c_str()), expected) << dForm;
    }
}

TEST(ParseNumber, IgnoresTheNumericLocale) {
    const char* candidates[] = {"de_DE.UTF-8", "de_DE.utf8",  "de_DE",       "fr_FR.UTF-8",
                                "fr_FR.utf8",  "fr_FR",       "ru_RU.UTF-8", "nl_NL.UTF-8",
                                "it_IT.UTF-8", "es_ES.UTF-8", "pt_BR.UTF-8"};
    const char* chosen = nullptr;
    for (const char* name : candidates) {
        if (std::setlocale(LC_NUMERIC, name) != nullptr &&
            std::strcmp(std::localeconv()->decimal_point, ".") != 0) {
            chosen = name;
            break;
        }
    }
    if (chosen == nullptr) {
        std::setlocale(LC_NUMERIC, "C");
        GTEST_SKIP() << "no locale with a decimal separator other than '.' is installed";
    }
    double point = parseNumber("2.5");
    double comma = parseNumber("2,5");
    double exponent = parseNumber("1.5d1");
    double cLibrary = std::strtod("2.5", nullptr);  // shows the locale is in force
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_NE(cLibrary, 2.5) << chosen;
    EXPECT_EQ(point, 2.5) << chosen;
    EXPECT_EQ(comma, 2.0) << chosen;
    EXPECT_EQ(exponent, 15.0) << chosen;
}

// ---- Fields ---------------------------------------------------------------------------------

struct FieldCase {
    const char* line;
    double a1, a2, a3, a4;
};

const FieldCase fieldCases[] = {
    {"1,2,3,4", 1, 2, 3, 4},
    {"1 2 3 4", 1, 2, 3, 4},
    {"1 ,2 ,3 ,4", 1, 2, 3, 4},
    {"1, 2, 3, 4", 1, 2, 3, 0},  // the last field ends at its own leading space
    {" 1 2 3 4", 0, 1, 2, 3},
    {"1  2  3  4", 1, 0, 2, 0},
    {"1 2,3 4", 1, 3, 4, 0},  // a comma anywhere is looked for first
    {"1\t2\t3\t4", 1, 0, 0, 0},
    {"1 2", 1, 2, 0, 0},
    {" ", 0, 0, 0, 0},
    {"", 0, 0, 0, 0},
    {"1,2,3,4,5", 1, 2, 3, 4},
    {"a,b,c,d", 0, 0, 0, 0},
    {"1d1,2.5D-1,-3e0,4E1", 10, 0.25, -3, 40},
};

TEST(ParseField, SplitsAtTheFirstCommaElseTheFirstSpace) {
    for (const FieldCase& c : fieldCases) {
        std::vector<char> line(c.line, c.line + std::strlen(c.line) + 1);
        double a1 = -1, a2 = -1, a3 = -1, a4 = -1;
        char* rest = parseField(a1, line.data());
        rest = parseField(a2, rest);
        rest = parseField(a3, rest);
        parseField(a4, rest);
        EXPECT_EQ(a1, c.a1) << '"' << c.line << '"';
        EXPECT_EQ(a2, c.a2) << '"' << c.line << '"';
        EXPECT_EQ(a3, c.a3) << '"' << c.line << '"';
        EXPECT_EQ(a4, c.a4) << '"' << c.line << '"';
    }
}

// ---- Lines ----------------------------------------------------------------------------------

// Every line readLine delivers from bytes, into a buffer of exactly capacity bytes and its NUL,
// until it reports none; it must keep reporting none.
std::vector<std::string> linesOf(std::string bytes, int capacity = lineCapacity) {
    std::vector<std::string> lines;
    FixtureDirectory directory;  // the bytes in a real file: fmemopen is POSIX only
    FixtureDirectory::write("lines", bytes);
    std::FILE* stream = std::fopen("lines", "rb");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return lines;
    std::vector<char> s1(static_cast<std::size_t>(std::max(capacity, 0)) + 1);
    auto reader = std::make_unique<LineReader>();
    startLines(*reader, stream);
    while (readLine(s1.data(), capacity, *reader)) lines.push_back(s1.data());
    EXPECT_FALSE(readLine(s1.data(), capacity, *reader)) << "a line after the end";
    EXPECT_FALSE(readLine(s1.data(), capacity, *reader)) << "a line after the end";
    std::fclose(stream);
    return lines;
}

struct LineCase {
    const char* name;
    std::string bytes;
    std::vector<std::string> lines;
};

TEST(ReadLine, EndsLinesAtLfCrLfLoneCrAndTheEndMark) {
    const LineCase cases[] = {
        {"LF", "a\nb\n", {"a", "b"}},
        {"CR LF is one line end", "a\r\nb\r\n", {"a", "b"}},
        {"lone CR", "a\rb\r", {"a", "b"}},
        {"the byte after a lone CR starts the next line", "a\r\rb\r\n\rc", {"a", "", "b", "", "c"}},
        {"LF CR is two line ends", "a\n\rb", {"a", "", "b"}},
        {"last line without a terminator", "a\nb", {"a", "b"}},
        {"no bytes", "", {}},
        {"blank lines are delivered", "\n\r\n\r", {"", "", ""}},
        {"0x1A ends the file",
         "a\nb\x1a"
         "c\nd\n",
         {"a", "b"}},
        {"0x1A first",
         "\x1a"
         "a\n",
         {}},
        {"0x1A on a line of its own", "a\n\x1a\nb", {"a"}},
        {"CR then 0x1A",
         "a\r\x1a"
         "b\n",
         {"a"}},
        {"NUL ends the text of its line", "a\0b\nc\n"s, {"a", "c"}},
        {"a line that begins with NUL is blank", "\0x\nc"s, {"", "c"}},
        {"one space", " \n", {" "}},
        {"bytes above 127", "\xe9\xff\n", {"\xe9\xff"}},
    };
    for (const LineCase& c : cases) EXPECT_EQ(linesOf(c.bytes), c.lines) << c.name;
}

TEST(ReadLine, KeepsAtMostTheCapacityAndDropsTheRest) {
    for (std::size_t length : {std::size_t{1022}, std::size_t{1023}, std::size_t{1024},
                               std::size_t{5000}, 2 * readBufferSize + 7}) {
        std::string line;
        for (std::size_t i = 0; i < length; ++i) line += static_cast<char>('a' + i % 26);
        std::vector<std::string> expected = {line.substr(0, lineCapacity), "next"};
        EXPECT_EQ(linesOf(line + "\r\nnext"), expected) << length << " bytes";
    }
}

// A caller's own capacity, down to none at all (a count of zero or less): what is not kept is
// dropped, and each line still ends where it ends.
TEST(ReadLine, KeepsNoMoreThanTheCallersCapacity) {
    const std::vector<std::string> lines = {"abcdef", "", "gh"};
    for (int capacity : {3, 1, 0, -1}) {
        std::vector<std::string> expected;
        for (const std::string& line : lines)
            expected.push_back(line.substr(0, static_cast<std::size_t>(std::max(capacity, 0))));
        EXPECT_EQ(linesOf("abcdef\n\r\ngh", capacity), expected) << "capacity " << capacity;
    }
}

// The reader takes the file a buffer at a time: a line's text, a CR LF pair or the end mark may
// be split between two buffers, and what was found in one buffer must not be used in the next.
// A first line of about one buffer's length moves everything after it across the boundary.
TEST(ReadLine, FindsTheSameLinesAcrossBufferBoundaries) {
    const std::string ends[] = {"\n", "\r\n", "\r"};
    for (std::size_t length = readBufferSize - 12; length <= readBufferSize + 2; ++length) {
        const std::string first(length, 'x');
        const std::string kept = first.substr(0, lineCapacity);
        for (const std::string& end1 : ends) {
            for (const std::string& end2 : ends) {
                std::string bytes = first + end1 + "abcdef" + end2;
                const std::string where = std::to_string(length) + " bytes, then " +
                                          std::to_string(end1.size()) + " and " +
                                          std::to_string(end2.size());
                std::vector<std::string> expected = {kept, "abcdef", "g"};
                EXPECT_EQ(linesOf(bytes + "g\n"), expected) << where;
                expected.pop_back();
                EXPECT_EQ(linesOf(bytes + "\x1a" + "g\n"), expected) << where << ", then 0x1A";
            }
        }
    }
}

// The lines a reader that numbers them as an editor does sees: each non-blank line with the number
// of lines before it, blank ones counted by skipBlankLines, and the bytes readLine kept of it.
struct NumberedLine {
    long long number;
    std::string kept;
    bool operator==(const NumberedLine& other) const {
        return number == other.number && kept == other.kept;
    }
};

std::ostream& operator<<(std::ostream& os, const NumberedLine& line) {
    return os << line.number << ":" << testing::PrintToString(line.kept);
}

std::vector<NumberedLine> numberedLinesOf(const std::string& bytes) {
    std::vector<NumberedLine> lines;
    FixtureDirectory directory;
    FixtureDirectory::write("lines", bytes);
    std::FILE* stream = std::fopen("lines", "rb");
    EXPECT_NE(stream, nullptr);
    if (stream == nullptr) return lines;
    std::vector<char> s1(lineCapacity + 1);
    auto reader = std::make_unique<LineReader>();
    startLines(*reader, stream);
    long long number = 0;
    for (;;) {
        number += skipBlankLines(*reader);
        if (!readLine(s1.data(), lineCapacity, *reader)) break;
        lines.push_back({++number, std::string(s1.data(), reader->lineKept)});
    }
    std::fclose(stream);
    return lines;
}

// Blank lines are numbered as readLine would deliver them one by one, a CR LF pair being one line
// end even where a buffer's end splits it; NUL bytes stay in the bytes kept.
TEST(SkipBlankLines, CountsTheLinesItPassesAsReadLineEndsThem) {
    const std::string run(readBufferSize - 3, '\n');  // puts the next bytes across the boundary
    const struct {
        const char* name;
        std::string bytes;
        std::vector<NumberedLine> lines;
    } cases[] = {
        {"none", "a\nb\n", {{1, "a"}, {2, "b"}}},
        {"blank lines first", "\n\r\n\ra", {{4, "a"}}},
        {"LF CR is two", "a\n\n\rb", {{1, "a"}, {4, "b"}}},
        {"CR LF is one", "a\r\n\r\n\r\nb", {{1, "a"}, {4, "b"}}},
        {"across a buffer's end", run + "\r\n\r\nb", {{readBufferSize, "b"}}},
        {"a NUL kept", "a\0b\n\0c\n"s, {{1, "a\0b"s}, {2, "\0c"s}}},
        {"the end mark", "\n\na\x1a\nb", {{3, "a"}}},
    };
    for (const auto& c : cases) EXPECT_EQ(numberedLinesOf(c.bytes), c.lines) << c.name;
}

// ---- Files ----------------------------------------------------------------------------------

// A line for row 7 whose fourth field is zeros with a 7 as the last byte kept, then more digits
// that are dropped: kept whole it would read as a far larger number.
std::string overlongLine(const SampleRows& rows) {
    std::string line = "8," + formatted(rows.radius[7]) + "," + formatted(rows.phase[7]) + ",";
    line += std::string(lineCapacity - 1 - line.size(), '0') + "7";
    return line + std::string(500, '5');
}

// The reader alone: the sample columns it fills are obtained here, as loadFrames would.
class ReadSampleFileTest : public LoaderTest {
   protected:
    void SetUp() override {
        LoaderTest::SetUp();
        sampleRadius = obtainColumn(sampleCount);
        samplePhase = obtainColumn(sampleCount);
        sampleHeight = obtainColumn(sampleCount);
    }
};

struct FileCase {
    const char* name;
    std::string text;
    SampleRows expected;
};

TEST_F(ReadSampleFileTest, ReadsTheSameRowsWhateverTheLayout) {
    const SampleRows rows = irregularRows();
    const std::vector<std::string> lines = sampleLines(rows);
    const std::vector<std::string> sampleOnly(lines.begin(), lines.begin() + sampleCount);
    SampleRows noWrap = rows;
    noWrap.wrapPhase = 0.0;
    SampleRows zeroRow = rows;
    zeroRow.radius[5] = zeroRow.phase[5] = zeroRow.height[5] = 0.0;
    SampleRows longRow = rows;
    longRow.height[7] = 7.0;

    std::string mixedEnds;
    const char* ends[] = {"\n", "\r\n", "\r"};
    for (std::size_t i = 0; i < lines.size(); ++i) mixedEnds += lines[i] + ends[i % 3];
    std::string blankLines = "\r\n\n" + joined(lines, "\n\r\n\n");
    std::string nulLines;
    std::string nulInside;
    std::vector<std::string> withSpaceRow = lines;
    withSpaceRow[5] = " ";
    std::vector<std::string> withLongRow = lines;
    withLongRow[7] = overlongLine(rows);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        nulLines += "\0 9,9,9,9\n"s + lines[i] + "\n";
        nulInside += lines[i] + "\0,9,9,9\n"s;
    }
    std::string lastUnterminated = joined(lines, "\n");
    lastUnterminated.pop_back();
    // Runs of blank lines of every length from 0 to 40, CR and LF mixed, and runs longer than two
    // buffers before the wrap line, before the end mark and at the end of the file.
    const std::string runPattern = "\n\r\r\n\n\n\r";
    std::string blankRuns;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        blankRuns += lines[i] + ends[i % 3];
        for (std::size_t k = 0; k < i % 41; ++k)
            blankRuns += runPattern[(i + k) % runPattern.size()];
    }
    std::string longRun;
    while (longRun.size() < 2 * readBufferSize + 5) longRun += runPattern;
    const std::string samplesThenRun = joined(sampleOnly, "\n") + longRun;

    const FileCase cases[] = {
        {"LF", joined(lines, "\n"), rows},
        {"CR LF", joined(lines, "\r\n"), rows},
        {"lone CR", joined(lines, "\r"), rows},
        {"mixed line ends", mixedEnds, rows},
        {"last line without a terminator", lastUnterminated, rows},
        {"blank lines are not counted", blankLines, rows},
        {"runs of blank lines", blankRuns, rows},
        {"a run of blank lines across buffers", samplesThenRun + lines.back(), rows},
        {"0x1A after a long run", samplesThenRun + "\x1a" + lines.back(), noWrap},
        {"a long run at the end of the file", samplesThenRun, noWrap},
        {"lines beginning with NUL are blank", nulLines, rows},
        {"NUL ends a line's text", nulInside, rows},
        {"a line of one space is a row of zeros", joined(withSpaceRow, "\n"), zeroRow},
        {"an over-long line keeps 1023 bytes", joined(withLongRow, "\n"), longRow},
        {"exactly 570 lines", joined(sampleOnly, "\n"), noWrap},
        {"0x1A before the last line", joined(sampleOnly, "\n") + "\x1a" + lines.back(), noWrap},
        {"CR then 0x1A", joined(sampleOnly, "\r") + "\x1a" + lines.back() + "\n", noWrap},
    };
    for (const FileCase& c : cases) {
        wrapPhase = 0.0;
        FixtureDirectory::write("dat.dat", c.text);
        int rowsFilled = -1;
        EXPECT_EQ(readSampleFile(rowsFilled), 0) << c.name;
        EXPECT_EQ(rowsFilled, sampleCount) << c.name;
        EXPECT_EQ(wrapPhase, c.expected.wrapPhase) << c.name;
        int wrong = 0;
        for (int i = 0; i < sampleCount; ++i) {
            bool same = sampleRadius[i] == c.expected.radius[i] &&
                        samplePhase[i] == c.expected.phase[i] &&
                        sampleHeight[i] == c.expected.height[i];
            if (!same && wrong++ == 0) ADD_FAILURE() << c.name << ": first wrong row " << i;
        }
        EXPECT_EQ(wrong, 0) << c.name;
    }
}

// Reading stops at the end of the line after the last sample row. The file is taken a buffer at
// a time, so the stream may stand up to one buffer past that line, but no further, however much
// follows.
TEST_F(ReadSampleFileTest, ReadsNothingAfterTheWrapLine) {
    const SampleRows rows = irregularRows();
    std::string tail =
        "\0\x1a"
        "1e400,zz,\xff\n"s;
    for (int i = 0; i < 40000; ++i) tail += "9,9,9,9\n";
    ASSERT_GT(tail.size(), 4 * readBufferSize);
    for (const char* end : {"\n", "\r\n", "\r"}) {
        std::string head = joined(sampleLines(rows), end);
        std::FILE* stream = std::tmpfile();
        ASSERT_NE(stream, nullptr);
        std::string text = head + tail;
        ASSERT_EQ(std::fwrite(text.data(), 1, text.size(), stream), text.size());
        std::rewind(stream);
        wrapPhase = 0.0;
        EXPECT_EQ(readSampleStream(stream), sampleCount);
        const long position = std::ftell(stream);
        EXPECT_GE(position, static_cast<long>(head.size())) << "line end " << end[0] + 0;
        EXPECT_LE(position, static_cast<long>(head.size() + readBufferSize))
            << "line end " << end[0] + 0;
        EXPECT_EQ(wrapPhase, rows.wrapPhase);
        std::fclose(stream);
    }
}

}  // namespace
