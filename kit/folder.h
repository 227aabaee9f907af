// A fresh folder of the caller's own under TMPDIR (or /tmp), removed with everything in it when
// the object goes; and the files the tests put in it.
#pragma once

#include <string>
#include <vector>

class TemporaryFolder {
   public:
    explicit TemporaryFolder(const std::string& prefix = "viewer-test");
    ~TemporaryFolder();
    TemporaryFolder(const TemporaryFolder&) = delete;
    TemporaryFolder& operator=(const TemporaryFolder&) = delete;

    // Empty when no folder could be made.
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    // The names in the folder, sorted, hidden ones included.
    std::vector<std::string> names() const;

   private:
    std::string path_;
};

// Writes bytes to path exactly as given; false when it cannot.
bool writeBytes(const std::string& path, const std::string& bytes);
