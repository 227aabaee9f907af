// orbit-viewer-render --check: a data file read line by line with the viewer's own reader, each
// line's reading set beside what its author most likely wrote, the usual exports recognised with
// their fix, and every line read otherwise reported on stdout by line number and why. Draws
// nothing and needs no display. Every render checks its data the same way first.
#pragma once

#include <string>
#include <vector>

#include "render/data/exports.h"

// Checks the data file at path (as --data gives it); returns the exit status: 0 when the viewer
// reads it as written, 1 when a line is read otherwise or the file cannot be used, 2 when the
// report could not be written (outputClosed: standard output was closed at the start).
int checkDataFile(const std::string& path, bool outputClosed);

// The render's check of the data file that openDataFile has opened, before anything is drawn:
// one warning line where anything is found, or with strict a failure. Nothing for a missing file
// or, without strict, one too short to load: the render's own failure says so.
void checkBeforeRender(const std::string& path, bool strict);

// The check's judgement of the data that the data file gives now (data_file.h), without a report:
// for --fixed, which undoes the causes and has the result judged again.
struct Verdict {
    std::vector<ExportCause> causes;
    long long headerLine = 0;  // the line that names the columns, 0 for none
    int findings = 0;          // all of them, as the report counts them
    long long firstLine = 0;   // the first finding's line as the report lists it; 0 for none
    std::string first;         // what it is: "an empty field"
};

// Judges the data as checkDataFile does, after openDataFile; no findings for a missing file.
Verdict judgeData();
