// The frame table as text, for --table: one CSV row for each of the loaded frames, with the line
// of the data file that its sample came from. Formatting and line numbering only; the frames are
// the viewer's loader's (data/frame_table.h), and writing the file is output.h's.
#pragma once

#include <cstdio>
#include <string>

#include "data/sample_file.h"  // sampleCount

// The header line of the table, with its line end.
extern const char frameTableHeader[];

// Reads stream with the viewer's line rules and gives the line number, from 1, of each sample
// row: lines are counted as --check counts them, blank ones too, and rows are the lines that are
// not blank, as the loader takes them. Stops after the last sample row; returns the rows found.
int numberSampleLines(std::FILE* stream, long long lineOfRow[sampleCount]);

// The header and one row for each frame of the table loadFrames has prepared, lineOfRow as
// numberSampleLines gives it. Numbers read back exactly and do not depend on the locale.
std::string frameTableCsv(const long long lineOfRow[sampleCount]);
