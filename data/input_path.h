// Composition of the input path on platforms with drive designators: "C:" and "\WORK\DATA"
// give "C:\WORK\DATA\dat.dat". Pure string work, so it is tested on every platform.
#pragma once

#include <cstddef>

// Normalises a directory as the drive queries report it: upper-cased, a trailing "\" removed,
// a leading drive designator ("C:") removed. Works in place.
void normaliseDirectory(char* c_dir_string);

// Writes "<drive><directory>\<fileName>" into filein. Returns false, leaving filein empty,
// when the path would not fit in capacity bytes (terminator included): a cut path could name
// another file.
bool composeInputPath(char* filein, std::size_t capacity, const char* c_drive_string,
                      const char* c_dir_string, const char* fileName);
