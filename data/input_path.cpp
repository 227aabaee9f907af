// Composing "C:\WORK\DATA\dat.dat" from the drive and directory queries' answers.
#include "data/input_path.h"

#include <cctype>
#include <cstdio>
#include <cstring>

void normaliseDirectory(char* c_dir_string) {
    for (char* c = c_dir_string; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    std::size_t length = std::strlen(c_dir_string);
    // The root "C:\" becomes "C:" here and empty below, so composeInputPath's own separator is not
    // doubled.
    if (length > 0 && c_dir_string[length - 1] == '\\') c_dir_string[--length] = '\0';
    if (length >= 2 && c_dir_string[1] == ':') {
        // The ranges overlap, hence memmove; for "C:\WORK" length is 7 and 6 bytes move.
        std::memmove(c_dir_string, c_dir_string + 2, length - 1);  // the terminator moves too
    }
}

bool composeInputPath(char* filein, std::size_t capacity, const char* c_drive_string,
                      const char* c_dir_string, const char* fileName) {
    int length =
        std::snprintf(filein, capacity, "%s%s\\%s", c_drive_string, c_dir_string, fileName);
    // snprintf returns the length the whole path needs without its terminator, so a length equal
    // to capacity already means a cut path.
    if (length < 0 || static_cast<std::size_t>(length) >= capacity) {
        if (capacity > 0) filein[0] = '\0';
        return false;
    }
    return true;
}
