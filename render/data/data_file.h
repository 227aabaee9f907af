// The data file, opened by the render itself and handed to the viewer's loader in place of its
// "dat.dat" (this program's own openInWorkingDirectory): any path, in any working directory, is
// read by the viewer's unchanged reader. Only a regular file or a FIFO is taken; a FIFO is read
// once a writer has written to it, and ends for the loader where its data is complete (the line
// after the last sample row, or a 0x1A byte). Each open gives the data from its start: the check
// reads it first, then the loader; a FIFO is read once, and what it gave is kept, so that every
// later reader gets the very bytes the first one read. The loader's read, however long, ends
// within a time limit.
#pragma once

#include <cstdio>
#include <string>

#include "data/sample_file.h"  // sampleCount

// Opens path ("dat.dat" when the option was not given; "-" for standard input), refusing a
// directory, a device, a socket or a file that cannot be read with a one-line error. A missing
// file is left to the loader, which says so in its own words. Starts the time limit of the load.
void openDataFile(const std::string& path);

// For the frame table: the line of each sample row of the opened file (numberSampleLines),
// before the loader reads the same bytes. Nothing is numbered for a missing file.
void numberDataLines(long long lineOfRow[sampleCount]);

// Whether the data file is a FIFO: its reading has a time limit, a file's is read to its end.
bool dataFileIsFifo();

// The loader's read starts: its time limit, as from openDataFile.
void startLoad();

// The load has ended: the window comes next.
void dataFileDone();

// The path as messages show it: made absolute from the working directory when it is relative,
// so that a user sees where it was looked for.
std::string shownDataPath(const std::string& path);

// The file's own name, as the outputs name the data: its last component, "dat.dat" when no
// path was given, "standard input" for "-".
std::string dataFileName(const std::string& path);

// Why no frames were loaded, naming the file: missing, or read but not usable.
std::string dataFileFailure();

// The data file from its start once more, for a message that names its lines: a FIFO's kept
// bytes; nullptr for a file that can no longer be opened or is no longer one.
std::FILE* openDataFileAgain();

// For --fixed: the whole data from its start, a FIFO's to its end (within the time limit), which
// every later open then gives; false for a missing file. Fails beyond 64 MiB.
bool readWholeData(std::string& bytes);

// Has every later open give these bytes in place of the data: the data as changed, to be judged
// again.
void serveData(const std::string& bytes);
