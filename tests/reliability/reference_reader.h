// The input file's rules written out a second time, plainly, over a whole buffer of bytes: the
// reliability tests' oracle for which lines count as sample rows and what their fields read as.
// It shares nothing with the viewer's reader, so a fault in either shows as a disagreement.
#pragma once

#include <string_view>

constexpr int referenceRowCount = 570;  // sample rows; the line after them closes the loop

struct ReferenceRow {
    double radius;  // second field
    double phase;   // third field
    double height;  // fourth field
};

struct ReferenceFile {
    ReferenceRow rows[referenceRowCount];  // the first non-blank lines
    int rowCount = 0;                      // how many of them there are
    bool hasWrapLine = false;              // a non-blank line follows the last sample row
    double wrapPhase = 0.0;                // its third field
};

// The rows of a file whose bytes are `bytes`.
ReferenceFile readReference(std::string_view bytes);

// The value of a field's longest number prefix, 0 when it has none.
double referenceNumber(std::string_view field);
