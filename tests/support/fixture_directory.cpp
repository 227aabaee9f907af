// Temporary working directories for the file tests.
#include "tests/support/fixture_directory.h"

#include <gtest/gtest.h>
#include <unistd.h>  // chdir, getcwd

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>
#include <vector>

FixtureDirectory::FixtureDirectory() {
    std::vector<char> cwd(4096);
    while (getcwd(cwd.data(), cwd.size()) == nullptr) cwd.resize(cwd.size() * 2);
    previous_ = cwd.data();

    std::string pattern = (std::filesystem::temp_directory_path() / "viewer-data-XXXXXX").string();
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed";
    path_ = name.data();
    if (chdir(path_.c_str()) != 0) ADD_FAILURE() << "cannot enter " << path_;
}

FixtureDirectory::~FixtureDirectory() {
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void FixtureDirectory::write(const std::string& name, const std::string& bytes) {
    std::FILE* file = std::fopen(name.c_str(), "wb");
    ASSERT_NE(file, nullptr) << "cannot create " << name;
    EXPECT_EQ(std::fwrite(bytes.data(), 1, bytes.size(), file), bytes.size());
    EXPECT_EQ(std::fclose(file), 0);
}
