// The data as its author meant it: the recognised causes of exports.h undone, each as its own
// comment says, with every number's text kept as written (a decimal comma becomes a point). Only
// what separates and surrounds the numbers changes; whether the result is then read as meant is
// the check's to say (check.h).
#pragma once

#include <string>
#include <vector>

#include "render/data/exports.h"

// Text and, for each of its lines from 1, the line of the data it came from, as --check counts
// lines (LF, CR LF or a lone CR ends one; blank ones count).
struct MeantText {
    std::string bytes;
    std::vector<long long> lineOf;
};

// The data as it is, each line its own.
MeantText asWritten(const std::string& bytes);

// UTF-16 (by its byte-order mark, else by where its NUL bytes stand) decoded into UTF-8, without
// the mark; false when it is no whole UTF-16 text.
bool decodeUtf16(const std::string& bytes, MeantText& text);

// Each of causes undone in text, whose header line, if any, is headerLine; a UTF-8 byte-order
// mark that opens it is dropped whether or not it is a finding. Line ends are kept as written,
// and no line that holds anything is left blank.
MeantText undoCauses(const MeantText& text, const std::vector<ExportCause>& causes,
                     long long headerLine);
