// The input file's rules written out a second time, plainly, over a whole buffer of bytes: the
// reliability tests' oracle for which lines count as sample rows and what their fields read as.
// It shares nothing with the viewer's reader, so a fault in either shows as a disagreement.
#pragma once

#include <string>
#include <string_view>
#include <vector>

constexpr int referenceRowCount = 570;  // sample rows; the line after them closes the loop

struct ReferenceRow {
    double radius;  // second field
    double phase;   // third field
    double height;  // fourth field
};

struct ReferenceFile {
    std::vector<ReferenceRow> rows;  // the first non-blank lines, at most referenceRowCount
    bool hasWrapLine = false;        // a non-blank line follows the last sample row
    double wrapPhase = 0.0;          // its third field
};

// The rows of a file whose bytes are `bytes`.
ReferenceFile readReference(const std::string& bytes);

// The value of a field's longest number prefix, 0 when it has none.
double referenceNumber(std::string_view field);
