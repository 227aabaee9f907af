// The input file "dat.dat": finding it, reading its lines, splitting them into fields and numbers.
// It fills the sample columns that the frame table has obtained; it owns no storage itself.
#pragma once

#include <cstddef>
#include <cstdio>

constexpr int sampleCount = 570;    // sample rows read from the file
constexpr int lineCapacity = 1023;  // bytes kept of one line; the rest is dropped
constexpr char inputFileName[] = "dat.dat";

// Sample columns, sampleCount doubles each, filled from fields a2, a3 and a4 of each sample row.
extern double* sampleRadius;
extern double* samplePhase;
extern double* sampleHeight;
// Third field of the line after the last sample row; 0 when the file has no such line.
extern double wrapPhase;

// Opens "dat.dat" in the working directory, reads it and closes it. Returns 0 when the file was
// read, 1 when it could not be opened (after printing the missing-file message). rowsFilled
// receives the number of sample rows found, 0 to sampleCount.
int readSampleFile(int& rowsFilled);

// The reading loop on an open stream: fills the sample columns and wrapPhase, stops after the
// line that follows the last sample row and returns the number of sample rows filled.
int readSampleStream(std::FILE* stream);

// Lines are read from the stream a buffer at a time, and line ends are found with memchr. A reader
// takes at most one buffer beyond the line it delivers last, so reading stops within
// readBufferSize bytes of the line that follows the last sample row, whatever comes after it.
constexpr std::size_t readBufferSize = 64 * 1024;

// The state of reading one stream; set up with startLines, then handed to readLine.
struct LineReader {
    std::FILE* stream;
    std::size_t next;        // first byte of bytes not taken yet
    std::size_t filled;      // bytes read into bytes
    std::size_t foundAt[3];  // where the next LF, CR and 0x1A at or after next are, or filled
    bool ended;              // the end of the file or its 0x1A mark has been met
    std::size_t lineKept;    // bytes kept of the last line delivered, NUL bytes among them
    unsigned char bytes[readBufferSize + 1];  // and a NUL after the bytes read
};

void startLines(LineReader& reader, std::FILE* stream);

// Reads one line into s1 (at most capacity bytes kept, then terminated). Returns false when no
// line is left. Line ends: LF, CR LF, a lone CR; a 0x1A byte ends the file for good.
bool readLine(char* s1, int capacity, LineReader& reader);

// For a reader that numbers lines as an editor does: passes over a run of blank lines (CR and LF
// bytes) at the start of a line, as the loader does before each line, and returns how many lines
// it held, a CR LF being one line end as readLine takes it.
long long skipBlankLines(LineReader& reader);

// Whether the reader stopped at a 0x1A byte rather than at the end of the file.
bool endedAtMark(const LineReader& reader);

// Ends the first field of text at its first comma, or else at its first space, stores the
// field's number in value and returns the text after it.
char* parseField(double& value, char* text);

// The value of the longest number prefix of text (after leading white space), 0 when none.
// Accepts sign, digits, a point, and an exponent with e, E, d or D; no hex, inf or nan forms.
double parseNumber(const char* text);
