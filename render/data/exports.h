// The usual ways a table comes out of another program unreadable as the viewer reads it, each
// recognised as one cause of a whole file's findings, named with the tool that most likely wrote
// it and the change in the export that undoes it. The check gathers the signs line by line; this
// decides what they mean. Every cause is undone by a change that keeps every number as written.
#pragma once

#include <string>
#include <vector>

// What undoing each cause does to the file, number for number the same.
enum class Cause {
    utf16,           // decode UTF-16 into UTF-8
    byteOrderMark,   // drop the three bytes EF BB BF that open the file
    header,          // drop the header line
    pandasIndex,     // drop the first field of every row, and the header line
    tabs,            // a comma for each tab between fields
    alignedColumns,  // a comma for each run of spaces between fields, none before the first
    semicolonsAndDecimalCommas,  // a point for each decimal comma, then a comma for each ';'
};

// One recognised cause: where it shows first, who most likely wrote it, and the fix.
struct ExportCause {
    Cause cause;
    long long line;      // the first line that shows it
    std::string name;    // what it is: "pandas' index column and its header"
    std::string effect;  // what it does to the reading
    std::string writer;  // the tool and setting that most likely wrote it
    std::string fix;     // the change in the export that undoes it
};

// What the check saw of a file that tells how it was written; lines are the file's, from 1, and 0
// where nothing was seen.
struct ExportSigns {
    bool utf16 = false;            // a UTF-16 byte-order mark, or NUL bytes between characters
    bool byteOrderMark = false;    // the file starts with the UTF-8 byte-order mark
    bool otherFindings = false;    // anything else is found: the mark is then part of the export
    long long headerLine = 0;      // the first non-blank line, when it names columns
    std::string header;            // its text
    bool numberedColumns = false;  // that line is "0,1,2,3": the column names of an unnamed frame
    bool countingIndex = false;    // most rows are five numbers whose first counts 0, 1, 2, ...
    long long tabs = 0;            // the first line with tabs between its fields
    long long spaceRuns = 0;       // the first line with runs of spaces (or one first)
    long long semicolons = 0;      // the first line with ';' between its fields
    long long decimalCommas = 0;   // the first line with decimal commas
    std::string row;               // a sample row as written: its numbers' style tells the tool
};

// The causes the signs show, in the order the report lists them.
std::vector<ExportCause> recogniseExports(const ExportSigns& signs);
