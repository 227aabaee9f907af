// The real viewer started in odd working directories: a path longer than PATH_MAX and a name with
// spaces and bytes outside ASCII (both under memcheck), and a directory removed after the process
// entered it. It reads the file in the directory or reports it missing; it never reads the other
// file waiting one level up, and nothing overflows. The removed directory is run without memcheck:
// the shell script that starts valgrind on Debian complains on stderr about such a directory.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "kit/child.h"
#include "reliability_test.h"
#include "sample_rows.h"
#include "scene_projection.h"
#include "tests/support/deep_directory.h"

namespace {

constexpr std::size_t longPathLength = 4200;

// A complete file whose frames lie far from the sample file's: a viewer that read it instead
// would put the marker elsewhere.
std::string decoyFile() {
    std::string text;
    for (int i = 0; i <= 570; ++i) {
        text += std::to_string(i) + ",0.4," + std::to_string(i) + ",-1\n";
    }
    return text;
}

class WorkingDirectoryTest : public SampleDisplayTest {
   protected:
    void SetUp() override {
        SampleDisplayTest::SetUp();
        if (HasFatalFailure()) return;
        base = newFolder("base");
        ASSERT_TRUE(writeBytes(base + "/dat.dat", decoyFile()));
    }

    RunOptions memcheckOptions(const std::string& directory) {
        RunOptions options;
        options.command = underMemcheck(run(), VIEWER_PATH);
        options.directory = directory;
        options.extraEnv = memcheckEnvironment();
        return options;
    }

    // After "y" the marker stands at frame 1 of the sample file: its file was read.
    void expectTheSampleFileRead() {
        ASSERT_TRUE(printedExactly(run(), ""));
        std::string error;
        ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", "y"}, &error)) << error;
        const WorldPoint frameOne = framePosition(rows, 1);
        EXPECT_TRUE(
            waitForScreen([&](const ScreenImage& s) { return markerNear(s, frameOne, view1); },
                          memcheckKeyTimeoutMs, "the marker at frame 1 of the sample file"));
    }

    void expectCleanEnd(const std::string& printed) {
        EXPECT_TRUE(pressEscapeAndExpectExit(memcheckExitTimeoutMs));  // memcheck's verdict too
        EXPECT_TRUE(memcheckFoundNothing(run()));
        EXPECT_TRUE(printedExactly(run(), printed));
    }

    std::string base;
};

TEST_F(WorkingDirectoryTest, PathLongerThanPathMaxReadsItsOwnFile) {
    DeepDirectory deep(base, longPathLength);
    ASSERT_GT(deep.path().size(), longPathLength) << "cannot make the deep directory";
    ASSERT_TRUE(deep.write("dat.dat", readFile(SAMPLE_DATA_PATH)));
    ASSERT_TRUE(start(memcheckOptions(deep.path()), memcheckStartTimeoutMs));
    expectTheSampleFileRead();
    expectCleanEnd("");
}

TEST_F(WorkingDirectoryTest, NameWithSpacesAndNonAsciiBytesReadsItsOwnFile) {
    const std::string directory = base + "/with spaces \xc3\xa9\xe2\x82\xac \xff\xfe\x01 end";
    ASSERT_EQ(mkdir(directory.c_str(), 0700), 0);
    ASSERT_TRUE(writeBytes(directory + "/dat.dat", readFile(SAMPLE_DATA_PATH)));
    ASSERT_TRUE(start(memcheckOptions(directory), memcheckStartTimeoutMs));
    expectTheSampleFileRead();
    expectCleanEnd("");
}

TEST_F(WorkingDirectoryTest, RemovedDirectoryReportsTheFileMissing) {
    RunOptions options;
    options.command = {VIEWER_PATH};
    options.directory = base + "/gone";
    options.removeDirectory = true;
    ASSERT_EQ(mkdir(options.directory.c_str(), 0700), 0);
    ASSERT_TRUE(start(options, startTimeoutMs));
    // Nothing was read: the frame keys are idle, and after them the marker still stands at the
    // origin (the centre of the screen from above, in view 2).
    std::string error;
    for (const char* key : {"y", "n", "Y"}) {
        ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", key}, &error)) << error;
    }
    ASSERT_TRUE(runXdotool(testDisplayNumber(), {"key", "2"}, &error)) << error;
    ASSERT_TRUE(waitForScreen(inViewFromAbove, keyTimeoutMs, "the view from above"));
    EXPECT_TRUE(markerNear(screen(), {0, 0, 0}, view2));
    ASSERT_TRUE(pressEscapeAndExpectExit(keyTimeoutMs));
    EXPECT_TRUE(printedExactly(run(), missingFileMessage));
}

}  // namespace
