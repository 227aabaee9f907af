// Opening the input file where paths have no drive designators and names are case-sensitive:
// the relative name already means the working directory, whatever its length, and still does
// when the directory can no longer be named.
#include "data/platform.h"

std::FILE* openInWorkingDirectory(const char* fileName) { return std::fopen(fileName, "r"); }
