// The numbers of a data file that a page cannot show, found from the rows as the viewer reads
// them and named by their lines: for the page's refusal, and for --check. The page itself
// decides (page.cpp refuses a number that is not finite); this says which line made it so.
//
// A page holds each number the viewer hands GL as a JSON number, and JSON has no infinity or
// NaN. Those GL takes as floats (the marker's turn, radius and height) are infinite beyond
// pageLimit; the rest (the arrow, the orbit ring) are doubles, infinite or NaN only when the
// frame table's arithmetic overflows.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/sample_file.h"  // sampleCount

// FLT_MAX and half of its last place: a double that reaches it rounds to a float's infinity.
constexpr double pageLimit = 0x1.ffffffp127;

// The sample rows and the wrap line as the viewer's loader reads them, with the line of each.
struct DataRows {
    double radius[sampleCount];
    double phase[sampleCount];
    double height[sampleCount];
    long long line[sampleCount];
    double wrap = 0;         // the wrap phase; 0 when there is no wrap line, as the loader has it
    long long wrapLine = 0;  // 0 when there is none
};

// Row row of a line's four fields as parseField reads them.
void keepRow(DataRows& rows, int row, long long line, const double fields[4]);

// Reads the rows from stream by the loader's rules; false when it holds fewer than sampleCount.
bool readDataRows(std::FILE* stream, DataRows& rows);

// What a page of frames first to last (the start-up frame with them when they are the whole
// loop) cannot show, one cause a line or pair of lines, in the order of their first line: "line
// 291 holds the radius 1e+200". Empty when the page can show every number.
std::vector<std::string> unshowableNumbers(const DataRows& rows, int first, int last);
// Those of a page of the whole loop, as a page is made unless it is given a range.
std::vector<std::string> unshowableNumbers(const DataRows& rows);

// Why a page cannot show what a cause names: "it holds GL's floats only up to ...".
std::string pageLimitReason();
