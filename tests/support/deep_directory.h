// A chain of nested directories longer than any path a call accepts, for the tests of odd
// working directories. POSIX only: it is made, entered and removed one level at a time, since
// no call takes the whole path and std::filesystem cannot name its bottom.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

class DeepDirectory {
   public:
    // Makes levels below base until the path is longer than length bytes. The working directory
    // stays where it was; it is put back there when the chain is removed.
    DeepDirectory(const std::string& base, std::size_t length);
    // Removes the files written at the bottom and every level, then returns to the working
    // directory it was made from.
    ~DeepDirectory();
    DeepDirectory(const DeepDirectory&) = delete;
    DeepDirectory& operator=(const DeepDirectory&) = delete;

    // The whole path; longer than length when every level could be made.
    const std::string& path() const { return path_; }

    // Makes the bottom the working directory; false when a level cannot be entered.
    bool enter() const;
    // Writes bytes as name at the bottom; the working directory is put back.
    bool write(const std::string& name, const std::string& bytes);

   private:
    std::string previous_;
    std::string base_;
    std::string path_;
    int levels_ = 0;
    std::vector<std::string> files_;
};
