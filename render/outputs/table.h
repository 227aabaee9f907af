// --table: the frame table of the data file written as CSV, in place of a picture. It needs no
// display and opens no window: the viewer's loader alone prepares the frames.
#pragma once

#include <string>

// Loads the data file at dataPath and writes its frame table to tablePath, complete or not at
// all, replacing a file there only with force. Fails with one line.
void writeTableFile(const std::string& dataPath, const std::string& tablePath, bool force);
