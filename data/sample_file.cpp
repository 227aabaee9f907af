// Reading "dat.dat": lines, fields and numbers. The reader never rejects a line: a field that
// holds no number reads as 0.
#include "data/sample_file.h"

#include <algorithm>  // std::min
#include <charconv>   // std::from_chars: locale-independent, correctly rounded
#include <cmath>
#include <cstring>
#include <string>  // the "d" exponent respelled for from_chars

#include "data/platform.h"

double* sampleRadius = nullptr;
double* samplePhase = nullptr;
double* sampleHeight = nullptr;
double wrapPhase = 0.0;

constexpr unsigned char endOfFileMark = 0x1A;

// The bytes that end a line, in the order of LineReader::foundAt.
constexpr unsigned char lineEndBytes[3] = {'\n', '\r', endOfFileMark};
constexpr std::size_t notLookedFor = static_cast<std::size_t>(-1);

// ---- Lines ----------------------------------------------------------------------------------

void startLines(LineReader& reader, std::FILE* stream) {
    reader.stream = stream;
    reader.next = 0;
    reader.filled = 0;
    reader.ended = false;
    reader.lineKept = 0;
}

// Reads the next buffer once every byte of the last one is taken. False at the end of the file,
// and for good once it or the end mark has been met.
static bool haveBytes(LineReader& reader) {
    if (reader.ended) return false;
    if (reader.next < reader.filled) return true;
    reader.next = 0;
    reader.filled = std::fread(reader.bytes, 1, readBufferSize, reader.stream);
    reader.bytes[reader.filled] = '\0';
    for (std::size_t& at : reader.foundAt) at = notLookedFor;
    reader.ended = reader.filled == 0;
    return !reader.ended;
}

// Where the next line-end byte of the buffer is, or filled when it holds none. Each kind is
// looked for again only once the reader has passed the one found before, so a buffer is
// searched about once for each kind, however its lines are laid out.
static std::size_t nextLineEnd(LineReader& reader) {
    std::size_t end = reader.filled;
    for (int kind = 0; kind < 3; ++kind) {
        std::size_t& at = reader.foundAt[kind];
        if (at == notLookedFor || at < reader.next) {
            const void* found = std::memchr(reader.bytes + reader.next, lineEndBytes[kind],
                                            reader.filled - reader.next);
            at = found != nullptr ? static_cast<const unsigned char*>(found) - reader.bytes
                                  : reader.filled;
        }
        end = std::min(end, at);
    }
    return end;
}

bool readLine(char* s1, int capacity, LineReader& reader) {
    std::size_t length = 0;
    const std::size_t room = capacity > 0 ? static_cast<std::size_t>(capacity) : 0;
    s1[0] = '\0';
    if (!haveBytes(reader)) return false;
    if (reader.bytes[reader.next] == endOfFileMark) {
        reader.ended = true;
        return false;
    }
    for (;;) {
        // The line's bytes up to its end or the buffer's, kept while there is room, else dropped.
        std::size_t end = nextLineEnd(reader);
        std::size_t kept = std::min(end - reader.next, room - length);
        std::memcpy(s1 + length, reader.bytes + reader.next, kept);
        length += kept;
        reader.next = end;
        if (end == reader.filled) {
            if (!haveBytes(reader)) break;  // the file ends the line
            continue;
        }
        unsigned char char1 = reader.bytes[end];
        if (char1 == endOfFileMark) {
            reader.ended = true;  // never taken: nothing from here on is delivered
            break;
        }
        reader.next = end + 1;
        // After a CR, a LF belongs to the same line end; any other byte starts the next line.
        if (char1 == '\r' && haveBytes(reader) && reader.bytes[reader.next] == '\n') ++reader.next;
        break;
    }
    s1[length] = '\0';  // a NUL inside the line ends its text here already
    reader.lineKept = length;
    return true;
}

// At the start of a line, a run of CR and LF bytes is nothing but blank lines, whichever way
// the line ends pair up: it is passed over whole instead of line by line.
static void skipBlankLineRun(LineReader& reader) {
    while (haveBytes(reader)) {
        // The NUL after the bytes read stops strspn at the buffer's end.
        reader.next +=
            std::strspn(reinterpret_cast<const char*>(reader.bytes + reader.next), "\r\n");
        if (reader.next < reader.filled) return;
    }
}

long long skipBlankLines(LineReader& reader) {
    long long lines = 0;
    bool afterCr = false;  // a LF after a CR ends no line of its own, across buffers too
    while (haveBytes(reader)) {
        const unsigned char* byte = reader.bytes + reader.next;
        const unsigned char* const end = reader.bytes + reader.filled;
        for (; byte < end && (*byte == '\n' || *byte == '\r'); ++byte) {
            if (*byte == '\r' || !afterCr) ++lines;
            afterCr = *byte == '\r';
        }
        reader.next = static_cast<std::size_t>(byte - reader.bytes);
        if (byte < end) break;
    }
    return lines;
}

bool endedAtMark(const LineReader& reader) {
    return reader.ended && reader.next < reader.filled &&
           reader.bytes[reader.next] == endOfFileMark;
}

// ---- Numbers --------------------------------------------------------------------------------

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static bool isExponentLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Decimal order of magnitude of a mantissa and exponent: positive when |value| >= 1.
static long long orderOfMagnitude(const char* mantissa, const char* mantissaEnd,
                                  long long exponent) {
    long long integerDigits = 0;
    long long fractionZeros = 0;
    bool seenNonzero = false;
    bool inFraction = false;
    for (const char* c = mantissa; c < mantissaEnd; ++c) {
        if (*c == '.') {
            inFraction = true;
        } else if (!inFraction) {
            if (seenNonzero || *c != '0') ++integerDigits;
            seenNonzero = seenNonzero || *c != '0';
        } else if (!seenNonzero) {
            if (*c == '0') ++fractionZeros;
            seenNonzero = *c != '0';
        }
    }
    return (integerDigits > 0 ? integerDigits : -fractionZeros) + exponent;
}

double parseNumber(const char* text) {
    const char* c = text;
    while (*c != '\0' && std::strchr(" \t\n\v\f\r", *c) != nullptr) ++c;  // not locale-dependent
    bool negative = false;
    if (*c == '+' || *c == '-') negative = *c++ == '-';

    // Mantissa: digits, a point followed by digits, or both. A point with no digit after it is
    // not part of the number, so "1.e3" reads as 1.
    const char* mantissa = c;
    bool anyDigit = false;
    while (isDigit(*c)) ++c, anyDigit = true;
    if (*c == '.' && isDigit(c[1])) {
        ++c;
        while (isDigit(*c)) ++c, anyDigit = true;
    }
    if (!anyDigit) return 0.0;
    const char* mantissaEnd = c;

    // Exponent: taken only when at least one digit follows the letter and its sign.
    const char* end = c;
    long long exponent = 0;
    if (isExponentLetter(*c)) {
        const char* e = c + 1;
        bool negativeExponent = false;
        if (*e == '+' || *e == '-') negativeExponent = *e++ == '-';
        if (isDigit(*e)) {
            while (isDigit(*e)) {
                if (exponent < 1000000000) exponent = exponent * 10 + (*e - '0');  // saturates
                ++e;
            }
            if (negativeExponent) exponent = -exponent;
            end = e;
        }
    }

    // from_chars takes the validated prefix as it stands, except that it knows no "d" exponent:
    // that one is respelled in a copy, however long the number is.
    const char* first = mantissa;
    std::size_t length = static_cast<std::size_t>(end - mantissa);
    std::string spelled;
    if (end != mantissaEnd && (*mantissaEnd == 'd' || *mantissaEnd == 'D')) {
        spelled.assign(mantissa, length);
        spelled[static_cast<std::size_t>(mantissaEnd - mantissa)] = 'e';
        first = spelled.data();
    }

    double value = 0.0;
    if (std::from_chars(first, first + length, value).ec == std::errc::result_out_of_range) {
        // As the C library does: too large reads as infinity, too small as zero.
        value = orderOfMagnitude(mantissa, mantissaEnd, exponent) > 0 ? HUGE_VAL : 0.0;
    }
    return negative ? -value : value;
}

// ---- Fields ---------------------------------------------------------------------------------

char* parseField(double& value, char* text) {
    char* separator = std::strchr(text, ',');
    if (separator == nullptr) separator = std::strchr(text, ' ');
    char* rest = text + std::strlen(text);
    if (separator != nullptr) {
        *separator = '\0';
        rest = separator + 1;
    }
    value = parseNumber(text);
    return rest;
}

// ---- The file -------------------------------------------------------------------------------

int readSampleStream(std::FILE* stream) {
    LineReader reader;
    startLines(reader, stream);
    char s1[lineCapacity + 1];
    int row = -1;
    for (;;) {
        skipBlankLineRun(reader);
        if (!readLine(s1, lineCapacity, reader)) break;
        if (s1[0] == '\0') continue;  // blank lines are not counted
        ++row;
        double a1, a2, a3, a4;
        char* rest = parseField(a1, s1);
        rest = parseField(a2, rest);
        rest = parseField(a3, rest);
        parseField(a4, rest);
        if (row == sampleCount) {
            wrapPhase = a3;
            break;  // nothing after this line is read
        }
        sampleRadius[row] = a2;
        samplePhase[row] = a3;
        sampleHeight[row] = a4;
    }
    return row < sampleCount ? row + 1 : sampleCount;
}

int readSampleFile(int& rowsFilled) {
    rowsFilled = 0;
    std::FILE* stream = openInWorkingDirectory(inputFileName);
    if (stream == nullptr) {
        std::printf("!!!  missing input file !!! \n");
        return 1;
    }
    rowsFilled = readSampleStream(stream);
    std::fclose(stream);
    return 0;
}
