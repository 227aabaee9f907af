// The Windows layer on the real C runtime: the drive and directory queries, the path composed
// from them and the text-mode open. Runs on Windows or under Wine, in folders with lower-case
// names that it makes under the user's temporary folder.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "data/drive_directory.h"
#include "data/platform.h"

namespace {

std::string upperCase(std::string text) {
    for (char& c : text) {
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    }
    return text;
}

// What the queries report for a folder given as "c:\some\folder": the drive letter upper-cased
// with its colon, and the rest upper-cased without the drive and without a trailing "\".
struct DriveDirectory {
    std::string drive;
    std::string directory;
};

DriveDirectory expectedFor(const std::string& folder) {
    DriveDirectory expected{upperCase(folder.substr(0, 2)), upperCase(folder.substr(2))};
    if (!expected.directory.empty() && expected.directory.back() == '\\') {
        expected.directory.pop_back();
    }
    return expected;
}

DriveDirectory reported() {
    char c_drive_string[driveDirectoryCapacity];
    char c_dir_string[driveDirectoryCapacity];
    EXPECT_EQ(currentDriveAndDirectory(c_drive_string, c_dir_string), 0);
    return {c_drive_string, c_dir_string};
}

void writeFile(const std::string& path, const std::string& bytes) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot create " << path;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}

// Everything the stream delivers, as the program would read it.
std::string readAll(std::FILE* stream) {
    std::string text;
    for (int c = std::fgetc(stream); c != EOF; c = std::fgetc(stream)) {
        text += static_cast<char>(c);
    }
    std::fclose(stream);
    return text;
}

std::string openedText() {
    std::FILE* stream = openInWorkingDirectory("dat.dat");
    return stream == nullptr ? "(not opened)" : readAll(stream);
}

// A fresh folder under the temporary folder, with a lower-case name; the working directory is
// restored and everything made below the folder removed afterwards.
class WindowsPlatformTest : public testing::Test {
   protected:
    void SetUp() override {
        char buffer[MAX_PATH];
        ASSERT_NE(GetCurrentDirectoryA(MAX_PATH, buffer), 0u);
        previous_ = buffer;
        DWORD length = GetTempPathA(MAX_PATH, buffer);
        ASSERT_GT(length, 0u);
        base_ = std::string(buffer, length) + "viewer-platform-" +
                std::to_string(GetCurrentProcessId());
        ASSERT_TRUE(makeFolder(base_));
    }

    void TearDown() override {
        EXPECT_TRUE(SetCurrentDirectoryA(previous_.c_str()));
        for (auto file = files_.rbegin(); file != files_.rend(); ++file) {
            DeleteFileA(file->c_str());
        }
        for (auto folder = folders_.rbegin(); folder != folders_.rend(); ++folder) {
            EXPECT_TRUE(RemoveDirectoryA(folder->c_str())) << "cannot remove " << *folder;
        }
    }

    bool makeFolder(const std::string& folder) {
        if (!CreateDirectoryA(folder.c_str(), nullptr)) return false;
        folders_.push_back(folder);
        return true;
    }

    void writeDataFile(const std::string& folder, const std::string& bytes) {
        writeFile(folder + "\\dat.dat", bytes);
        files_.push_back(folder + "\\dat.dat");
    }

    std::string previous_;
    std::string base_;
    std::vector<std::string> folders_;
    std::vector<std::string> files_;
};

TEST_F(WindowsPlatformTest, ReportsTheDriveAndTheDirectoryUpperCased) {
    const std::string mixed = base_ + "\\Mixed Case.folder";
    ASSERT_TRUE(makeFolder(mixed));
    const std::string root = base_.substr(0, 3);  // "c:\": the directory part is empty
    for (const std::string& folder : {base_, mixed, root}) {
        SCOPED_TRACE(folder);
        ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
        const DriveDirectory expected = expectedFor(folder);
        const DriveDirectory actual = reported();
        EXPECT_EQ(actual.drive, expected.drive);
        EXPECT_EQ(actual.directory, expected.directory);
    }
    EXPECT_EQ(expectedFor(root).directory, "");
}

// The composed path is upper-cased while the folders' names are lower case: the file is found
// because Windows names are case-insensitive, and only the working directory's file is taken.
TEST_F(WindowsPlatformTest, OpensTheFileOfTheWorkingDirectoryOnly) {
    const std::string child = base_ + "\\lower case";
    const std::string empty = base_ + "\\without file";
    ASSERT_TRUE(makeFolder(child));
    ASSERT_TRUE(makeFolder(empty));
    writeDataFile(base_, "parent\n");
    writeDataFile(child, "child\n");

    const struct {
        std::string folder;
        std::string text;
    } cases[] = {{base_, "parent\n"}, {child, "child\n"}, {empty, "(not opened)"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.folder);
        ASSERT_TRUE(SetCurrentDirectoryA(c.folder.c_str()));
        EXPECT_EQ(openedText(), c.text);
    }
}

// Text mode: the runtime turns CR LF into LF and ends the file at a 0x1A byte.
TEST_F(WindowsPlatformTest, OpensInTextMode) {
    writeDataFile(base_,
                  "1 2\r\n3 4\r\n\x1A"
                  "5 6\r\n");
    ASSERT_TRUE(SetCurrentDirectoryA(base_.c_str()));
    EXPECT_EQ(openedText(), "1 2\n3 4\n");
}

// However deep the system lets the working directory go, its whole path is composed.
TEST_F(WindowsPlatformTest, OpensTheFileInTheDeepestWorkingDirectory) {
    std::string folder = base_;
    for (;;) {
        const std::string deeper = folder + "\\" + std::string(40, 'd');
        if (!makeFolder(deeper)) break;
        if (!SetCurrentDirectoryA(deeper.c_str())) break;
        folder = deeper;
    }
    ASSERT_GE(folder.size(), 200u) << "the system stopped the folders early";
    writeDataFile(folder, "deep\n");
    ASSERT_TRUE(SetCurrentDirectoryA(folder.c_str()));
    const DriveDirectory expected = expectedFor(folder);
    const DriveDirectory actual = reported();
    EXPECT_EQ(actual.drive, expected.drive);
    EXPECT_EQ(actual.directory, expected.directory);
    EXPECT_EQ(openedText(), "deep\n");
}

}  // namespace
