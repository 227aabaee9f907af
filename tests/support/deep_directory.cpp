// Making, entering and removing the chain a level at a time, with names of 200 bytes.
#include "tests/support/deep_directory.h"

#include <gtest/gtest.h>
#include <sys/stat.h>  // mkdir
#include <unistd.h>    // chdir, getcwd, rmdir, unlink

#include <filesystem>

#include "tests/support/fixture_directory.h"

namespace {
// One name of 200 bytes fits the usual 255-byte limit on a single name, so mkdir and chdir accept
// it however long the whole path grows.
const std::string level(200, 'd');
}

DeepDirectory::DeepDirectory(const std::string& base, std::size_t length)
    : previous_(std::filesystem::current_path().string()), base_(base), path_(base) {
    if (chdir(base.c_str()) != 0) {
        ADD_FAILURE() << "cannot enter " << base;
        return;
    }
    // Each level adds 201 bytes with its slash, and the loop stops only once path_ is strictly
    // longer than length: a 10-byte base and length 4096 take 21 levels, 10 + 21 * 201 = 4231.
    while (path_.size() <= length) {
        if (mkdir(level.c_str(), 0700) != 0 || chdir(level.c_str()) != 0) {
            ADD_FAILURE() << "cannot go " << levels_ + 1 << " levels deep";
            break;
        }
        path_ += "/" + level;
        ++levels_;
    }
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

DeepDirectory::~DeepDirectory() {
    if (chdir(base_.c_str()) == 0) {
        // Counts the levels really entered, so the climb back starts from where the descent ended.
        int depth = 0;
        while (depth < levels_ && chdir(level.c_str()) == 0) ++depth;
        // The files go first, because rmdir removes only empty directories.
        for (const std::string& file : files_) unlink(file.c_str());
        for (; depth > 0; --depth) {
            if (chdir("..") != 0 || rmdir(level.c_str()) != 0) {
                ADD_FAILURE() << "cannot remove level " << depth;
                break;
            }
        }
    }
    if (chdir(previous_.c_str()) != 0) ADD_FAILURE() << "cannot return to " << previous_;
}

bool DeepDirectory::enter() const {
    if (chdir(base_.c_str()) != 0) return false;
    for (int i = 0; i < levels_; ++i) {
        if (chdir(level.c_str()) != 0) return false;
    }
    return true;
}

bool DeepDirectory::write(const std::string& name, const std::string& bytes) {
    if (!enter()) return false;
    // Recorded before the write, so the destructor also unlinks a file that was only partly
    // written.
    files_.push_back(name);
    FixtureDirectory::write(name, bytes);
    return chdir(previous_.c_str()) == 0;
}
