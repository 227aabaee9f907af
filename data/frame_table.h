// The frame table: 513 frames covering a full turn as nine identical sectors, each holding every
// tenth sample row. loadFrames reads the file, prepares the table and sets up the viewer state.
#pragma once

// Load results.
constexpr int loadOk = 0;
constexpr int loadMissingFile = 1;
constexpr int loadShortFile = 2;
constexpr int loadNoStorage = -1;

// Row-to-row phase increments, sampleCount doubles.
extern double* sampleDifference;

// The frame table, frameCount doubles per column.
extern double* frameRadius;
extern double* frameAzimuth;  // radians
extern double* frameRateValue;
extern double* frameHeight;

// Obtains the columns, reads the file and prepares the table; one of the load results above.
int loadFrames();

// The sample row, 0 to sampleCount - 1, that frame f (0 to frameCount - 1) shows: every tenth
// row of one sector, the same rows in each of the nine sectors.
int frameSampleRow(int frame);

// The eight columns, sample columns first, as loadFrames requests them: the addresses of their
// pointers. The viewer keeps its columns until it exits; tests and benchmarks release them.
constexpr int frameTableColumnCount = 8;
extern double** const frameTableColumns[frameTableColumnCount];

// Releases every column and sets its pointer to nullptr.
void releaseFrames();
