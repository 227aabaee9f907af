// orbit-viewer-render --check: a data file read line by line with the viewer's own reader, each
// line's reading set beside what its author most likely wrote, and every line read otherwise
// reported on stdout by line number and why. Draws nothing and needs no display.
#pragma once

#include <string>

// Checks the data file at path (as --data gives it); returns the exit status: 0 when the viewer
// reads it as written, 1 when a line is read otherwise or the file cannot be used.
int checkDataFile(const std::string& path);
