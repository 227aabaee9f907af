// Temporary working directories for the file tests.
#include "tests/support/fixture_directory.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <system_error>
#include <vector>

FixtureDirectory::FixtureDirectory() {
    previous_ = std::filesystem::current_path().string();
    // A name of its own under the temporary directory (mkdtemp is POSIX only).
    std::random_device seed;
    std::error_code error;
    // create_directory returns false for a name already taken, so a collision just draws another
    // number, and path_ is set only to a directory newly made here.
    for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
        std::filesystem::path candidate =
            std::filesystem::temp_directory_path() / ("viewer-data-" + std::to_string(seed()));
        if (std::filesystem::create_directory(candidate, error)) path_ = candidate.string();
    }
    if (path_.empty()) ADD_FAILURE() << "cannot make a temporary directory";
    std::filesystem::current_path(path_, error);
    if (error) ADD_FAILURE() << "cannot enter " << path_;
}

FixtureDirectory::~FixtureDirectory() {
    std::error_code error;
    // Leaves the directory before removing it, since some platforms refuse to delete the working
    // directory of a running process.
    std::filesystem::current_path(previous_, error);
    if (error) ADD_FAILURE() << "cannot return to " << previous_;
    std::filesystem::remove_all(path_, error);
}

void FixtureDirectory::write(const std::string& name, const std::string& bytes) {
    // Binary mode keeps "\n" from becoming "\r\n" on Windows, which would break the promise of
    // exact bytes.
    std::FILE* file = std::fopen(name.c_str(), "wb");
    // A failed ASSERT returns from this function, so fwrite and fclose are not reached with a null
    // file.
    ASSERT_NE(file, nullptr) << "cannot create " << name;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}
