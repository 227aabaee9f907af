// The drive and directory queries of the Windows layer, for the path of the input file.
// Windows only: it asks the C runtime's _getdrive and _getcwd.
#pragma once

constexpr int driveDirectoryCapacity = 1024;  // bytes of each buffer, terminator included

// Writes the current drive as "C:" into c_drive_string and the current directory without its
// drive designator and trailing "\" into c_dir_string ("\WORK\DATA"; empty for a drive's root),
// both upper-cased. Each buffer holds driveDirectoryCapacity bytes. Returns 0, or 1 when the
// directory cannot be obtained; c_dir_string is then empty and errno tells why (ERANGE: it
// is too long for the buffer).
int currentDriveAndDirectory(char* c_drive_string, char* c_dir_string);
