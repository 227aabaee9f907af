// --check --fixed: the data file written as its author meant it, in place of the report, where
// every finding of the check is a usual export's lossless cause (exports.h). Needs no display.
#pragma once

#include <string>

// Reads the data file at dataPath once, undoes the causes the check recognises and has the result
// checked again; writes it to fixedPath, complete or not at all and over a file there only with
// force, when that check finds nothing. Otherwise fails with one line naming the first finding
// that is left, by the data file's line.
void writeFixedFile(const std::string& dataPath, const std::string& fixedPath, bool force);
