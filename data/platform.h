// The one platform-dependent step of loading: opening the input file in the working directory.
#pragma once

#include <cstdio>

// Opens fileName in the current working directory for reading; nullptr when it cannot be opened.
std::FILE* openInWorkingDirectory(const char* fileName);
