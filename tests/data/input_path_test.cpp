// Composing the input path from the drive and directory queries, as done where paths carry
// drive designators.
#include "data/input_path.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr std::size_t pathCapacity = 1024;  // the path buffer, terminator included

std::string normalised(const std::string& reported) {
    std::vector<char> text(reported.begin(), reported.end());
    text.push_back('\0');
    normaliseDirectory(text.data());
    return text.data();
}

TEST(NormaliseDirectory, UpperCasesAndDropsTheTrailingSeparatorAndTheDrive) {
    struct Case {
        const char* reported;
        const char* expected;
    };
    const Case cases[] = {
        {"C:\\WORK\\DATA", "\\WORK\\DATA"},
        {"c:\\work\\data", "\\WORK\\DATA"},
        {"C:\\WORK\\DATA\\", "\\WORK\\DATA"},
        {"D:\\Mixed Case\\x1", "\\MIXED CASE\\X1"},
        {"C:\\", ""},
        {"C:", ""},
        {"\\work", "\\WORK"},
        {"\\\\server\\share\\", "\\\\SERVER\\SHARE"},
        {"", ""},
    };
    for (const Case& c : cases) EXPECT_EQ(normalised(c.reported), c.expected) << c.reported;
}

TEST(ComposeInputPath, JoinsDriveDirectoryAndName) {
    struct Case {
        const char* drive;
        const char* reported;  // as the directory query gives it
        const char* expected;
    };
    const Case cases[] = {
        {"C:", "C:\\WORK\\DATA", "C:\\WORK\\DATA\\dat.dat"},
        {"C:", "C:\\", "C:\\dat.dat"},
        {"D:", "d:\\work\\data\\", "D:\\WORK\\DATA\\dat.dat"},
        {"C:", "", "C:\\dat.dat"},  // the directory could not be obtained
    };
    for (const Case& c : cases) {
        std::string directory = normalised(c.reported);
        std::vector<char> filein(pathCapacity, 'x');
        EXPECT_TRUE(
            composeInputPath(filein.data(), filein.size(), c.drive, directory.c_str(), "dat.dat"))
            << c.reported;
        EXPECT_STREQ(filein.data(), c.expected) << c.reported;
    }
}

// A path that does not fit is refused whole: a cut path could name another file.
TEST(ComposeInputPath, RefusesAPathThatDoesNotFit) {
    // "C:" + directory + "\" + "dat.dat" needs directory length + 10 bytes with its terminator.
    const std::size_t longestFitting = pathCapacity - 11;
    for (std::size_t length : {longestFitting, longestFitting + 1, std::size_t{3000}}) {
        std::string directory = "\\" + std::string(length - 1, 'D');
        std::vector<char> filein(pathCapacity, 'x');
        bool fits =
            composeInputPath(filein.data(), filein.size(), "C:", directory.c_str(), "dat.dat");
        EXPECT_EQ(fits, length <= longestFitting) << length;
        std::string expected = fits ? "C:" + directory + "\\dat.dat" : "";
        EXPECT_EQ(std::string(filein.data()), expected) << length;
    }
    char untouched = 'x';
    EXPECT_FALSE(composeInputPath(&untouched, 0, "C:", "\\WORK", "dat.dat"));
    EXPECT_EQ(untouched, 'x');
}

}  // namespace
