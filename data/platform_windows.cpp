// Opening the input file on Windows: the path is composed from the current drive and directory,
// upper-cased, as "C:\WORK\DATA\dat.dat", and opened in text mode. File names are
// case-insensitive there, so the upper-cased path names the same file.
#include <direct.h>  // _getdrive, _getcwd

#include <cctype>
#include <cerrno>
#include <cstdio>

#include "data/drive_directory.h"
#include "data/input_path.h"
#include "data/platform.h"

int currentDriveAndDirectory(char* c_drive_string, char* c_dir_string) {
    // _getdrive numbers the drives from 1 for A.
    std::snprintf(c_drive_string, driveDirectoryCapacity, "%c:", 'A' + _getdrive() - 1);
    for (char* c = c_drive_string; *c != '\0'; ++c) {
        *c = static_cast<char>(std::toupper(static_cast<unsigned char>(*c)));
    }
    c_dir_string[0] = '\0';
    errno = 0;  // not every runtime sets it on each failure
    if (_getcwd(c_dir_string, driveDirectoryCapacity) == nullptr) {
        c_dir_string[0] = '\0';
        return 1;
    }
    normaliseDirectory(c_dir_string);
    return 0;
}

std::FILE* openInWorkingDirectory(const char* fileName) {
    char c_drive_string[driveDirectoryCapacity];
    char c_dir_string[driveDirectoryCapacity];
    char filein[driveDirectoryCapacity];
    // A directory too long to name has no path that fits; falling back to the drive's root
    // would open another folder's file.
    if (currentDriveAndDirectory(c_drive_string, c_dir_string) != 0 && errno == ERANGE) {
        return nullptr;
    }
    if (!composeInputPath(filein, sizeof filein, c_drive_string, c_dir_string, fileName)) {
        return nullptr;
    }
    return std::fopen(filein, "rt");
}
