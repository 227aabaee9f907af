// Opening "dat.dat" by its name relative to the working directory: no path is composed, so the
// directory's length does not matter, and a directory that is gone holds no file.
#include <gtest/gtest.h>
#include <sys/stat.h>  // mkdir
#include <unistd.h>    // chdir, getcwd, rmdir, unlink

#include <string>

#include "data/platform.h"
#include "tests/data/sample_text.h"
#include "tests/support/fixture_directory.h"
#include "tests/support/loader_state.h"
#include "tests/support/test_storage.h"

namespace {

class WorkingDirectoryTest : public testing::Test {
   protected:
    void SetUp() override {
        resetLoaderState();
        testStorage::reset();
    }
    void TearDown() override {
        resetLoaderState();
        EXPECT_EQ(testStorage::outstanding(), 0);
    }

    FixtureDirectory directory_;
};

// A chain of nested directories entered one at a time, removed the same way.
class DeepDirectory {
   public:
    explicit DeepDirectory(std::size_t minimumLength) {
        std::size_t length = std::string(getcwd(buffer_, sizeof buffer_)).size();
        while (length <= minimumLength) {
            if (mkdir(part_.c_str(), 0700) != 0 || chdir(part_.c_str()) != 0) {
                ADD_FAILURE() << "cannot go " << depth_ << " levels deep";
                return;
            }
            ++depth_;
            length += 1 + part_.size();
        }
    }
    ~DeepDirectory() {
        unlink("dat.dat");
        for (; depth_ > 0; --depth_) {
            if (chdir("..") != 0 || rmdir(part_.c_str()) != 0) ADD_FAILURE() << "cleanup failed";
        }
    }

   private:
    char buffer_[4096];
    const std::string part_ = std::string(200, 'd');
    int depth_ = 0;
};

TEST_F(WorkingDirectoryTest, ReadsTheFileInAVeryLongWorkingDirectory) {
    DeepDirectory deep(5000);
    char pathBuffer[4096];
    ASSERT_EQ(getcwd(pathBuffer, sizeof pathBuffer), nullptr) << "the directory is not long enough";
    const SampleRows samples = irregularRows();
    FixtureDirectory::write("dat.dat", sampleText(samples));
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
    EXPECT_TRUE(sameViewerState(viewerState, distinctiveViewerState()));
}

}  // namespace
