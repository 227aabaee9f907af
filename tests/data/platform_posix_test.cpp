// Opening "dat.dat" by its name relative to the working directory: no path is composed, so the
// directory's length does not matter, and a directory that is gone holds no file.
#include <gtest/gtest.h>
#include <sys/stat.h>  // mkdir
#include <unistd.h>    // chdir, getcwd, rmdir

#include "data/platform.h"
#include "tests/data/sample_text.h"
#include "tests/support/deep_directory.h"
#include "tests/support/loader_test.h"
#include "tests/support/viewer_state_checks.h"

namespace {

using WorkingDirectoryTest = LoaderTest;

TEST_F(WorkingDirectoryTest, ReadsTheFileInAVeryLongWorkingDirectory) {
    DeepDirectory deep(directory_.path(), 5000);
    const SampleRows samples = irregularRows();
    ASSERT_TRUE(deep.write("dat.dat", sampleText(samples)));
    ASSERT_TRUE(deep.enter());
    char pathBuffer[4096];
    ASSERT_EQ(getcwd(pathBuffer, sizeof pathBuffer), nullptr) << "the directory is not long enough";
    LoadResult result = loadCapturingOutput();
    EXPECT_EQ(result.status, loadOk);
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(wrapPhase, samples.wrapPhase);
}

TEST_F(WorkingDirectoryTest, RemovedWorkingDirectoryHasNoFile) {
    FixtureDirectory::write("dat.dat", sampleText(irregularRows()));  // beside it, not in it
    ASSERT_EQ(mkdir("gone", 0700), 0);
    ASSERT_EQ(chdir("gone"), 0);
    ASSERT_EQ(rmdir("../gone"), 0);
    viewerState = distinctiveViewerState();
    LoadResult result = loadCapturingOutput();
    EXPECT_EQ(result.status, loadMissingFile);
    EXPECT_EQ(result.output, "!!!  missing input file !!! \n");
    EXPECT_EQ(viewerState, distinctiveViewerState());
}

}  // namespace
