// The real viewer under memcheck on bad input files: for each, the window opens and answers the
// frame and view keys, Escape ends it with status 0, memcheck finds no error, and the one message
// the file calls for is all it prints.
#include <cctype>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "reference_reader.h"
#include "reliability_test.h"
#include "tests/support/named_case.h"

namespace {

constexpr std::size_t tenMegabytes = 10 * 1024 * 1024;
constexpr std::size_t randomBytes = 64 * 1024;

struct BadFile {
    const char* name;
    bool present;
    std::string bytes;
};

std::string joined(const std::vector<std::string>& lines, std::size_t count) {
    std::string text;
    for (std::size_t i = 0; i < count && i < lines.size(); ++i) text += lines[i] + "\n";
    return text;
}

// The sample file's lines with the third field (the phase) of the chosen rows replaced by 0.
std::string withZeroPhases(std::vector<std::string> lines, std::size_t first, std::size_t last) {
    for (std::size_t i = first; i <= last; ++i) {
        const std::size_t a = lines[i].find(',');
        const std::size_t b = lines[i].find(',', a + 1);
        const std::size_t c = lines[i].find(',', b + 1);
        lines[i] = lines[i].substr(0, b + 1) + "0" + lines[i].substr(c);
    }
    return joined(lines, lines.size());
}

std::vector<BadFile> badFiles() {
    const std::vector<std::string> lines = sampleFileLines();  // 570 rows and the wrap line
    std::string nulBytes;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        // A line that begins with NUL is blank; a NUL later ends the line's text.
        nulBytes += i % 10 == 0 ? std::string(1, '\0') + lines[i] + "\n"
                                : lines[i] + std::string(1, '\0') + "9,9,9\n";
    }
    std::string longLine = "1,1.35,0,0," + std::string(tenMegabytes, 'x') + "\n";
    longLine += joined(std::vector<std::string>(lines.begin() + 1, lines.end()), lines.size());
    std::mt19937 random(20240601);
    std::string binary(randomBytes, '\0');
    for (char& c : binary) c = static_cast<char>(random() & 0xff);
    return {
        {"missing", false, ""},
        {"empty", true, ""},
        {"one line", true, joined(lines, 1)},
        {"569 rows", true, joined(lines, 569)},
        {"exactly 570 rows", true, joined(lines, 570)},
        {"all-zero phases", true, withZeroPhases(lines, 0, lines.size() - 1)},
        {"last phase 0", true, withZeroPhases(lines, 569, 569)},
        {"NUL bytes", true, nulBytes},
        {"a 10 MB line", true, longLine},
        {"0x1A in the middle", true, joined(lines, 300) + "\x1a" + joined(lines, lines.size())},
        {"random binary", true, binary},
    };
}

// gtest prints the case by its name, not by its bytes.
using ::operator<<;

class MemcheckTest : public DisplayTest, public testing::WithParamInterface<BadFile> {};

TEST_P(MemcheckTest, BadFileOpensTheWindowAndLeavesNoMemoryError) {
    const BadFile& file = GetParam();
    const std::string directory = newFolder("cwd");
    if (file.present) {
        ASSERT_TRUE(writeBytes(directory + "/dat.dat", file.bytes));
    }
    const ReferenceFile reference = readReference(file.bytes);
    const int rows = reference.rowCount;
    std::string expected;
    if (!file.present) {
        expected = missingFileMessage;
    } else if (rows < referenceRowCount) {
        expected = shortFileMessage(rows);
    }

    RunOptions options;
    options.command = underMemcheck(run(), VIEWER_PATH);
    options.directory = directory;
    options.extraEnv = memcheckEnvironment();
    ASSERT_TRUE(start(options, memcheckStartTimeoutMs));
    // Frame keys, each followed by a view key that surely changes the picture: the frame step
    // is taken and drawn before the next key is pressed.
    for (const auto& keys :
         {std::vector<std::string>{"y", "2"}, {"n", "3"}, {"Y", "4", "N", "1"}}) {
        std::string error;
        for (std::size_t i = 0; i + 1 < keys.size(); ++i) {
            ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", keys[i]}, &error)) << error;
        }
        ASSERT_TRUE(pressKeyAndWaitForChange(keys.back(), memcheckKeyTimeoutMs));
    }
    EXPECT_TRUE(pressEscapeAndExpectExit(memcheckExitTimeoutMs));  // memcheck's verdict too
    EXPECT_TRUE(memcheckFoundNothing(run()));
    EXPECT_TRUE(printedExactly(run(), expected));
}

// Letters and digits of the name only: gtest takes nothing else in a test's name.
std::string alphanumericName(const testing::TestParamInfo<BadFile>& info) {
    std::string name;
    for (const char* c = info.param.name; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
}

INSTANTIATE_TEST_SUITE_P(BadFiles, MemcheckTest, testing::ValuesIn(badFiles()), alphanumericName);

}  // namespace
