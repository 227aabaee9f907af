// A fresh temporary directory that is the working directory while the object lives, for tests
// that need files where the loader looks for them. The previous working directory is restored
// and the directory removed afterwards.
#pragma once

#include <string>

class FixtureDirectory {
   public:
    FixtureDirectory();
    ~FixtureDirectory();
    FixtureDirectory(const FixtureDirectory&) = delete;
    FixtureDirectory& operator=(const FixtureDirectory&) = delete;

    // Absolute path of the directory.
    const std::string& path() const { return path_; }

    // Writes bytes, exactly as given, to name relative to the current working directory.
    static void write(const std::string& name, const std::string& bytes);

   private:
    std::string previous_;
    std::string path_;
};
