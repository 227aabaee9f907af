// Reading "dat.dat": lines, fields and numbers. The reader never rejects a line: a field that
// holds no number reads as 0.
#include "data/sample_file.h"

#include <charconv>  // std::from_chars: locale-independent, correctly rounded
#include <cmath>
#include <cstring>
#include <string>  // the "d" exponent respelled for from_chars

#include "data/platform.h"

double* sampleRadius = nullptr;
double* samplePhase = nullptr;
double* sampleHeight = nullptr;
double wrapPhase = 0.0;

constexpr int endOfFileMark = 0x1A;

// ---- Lines ----------------------------------------------------------------------------------

// Next byte, or EOF at the end of the file or at a 0x1A mark. The mark is pushed back, so every
// later read sees it again and nothing after it is ever read.
static int readByte(std::FILE* stream) {
    int byte = std::getc(stream);
    if (byte == endOfFileMark) {
        std::ungetc(byte, stream);
        return EOF;
    }
    return byte;
}

bool readLine(char* s1, int capacity, std::FILE* stream) {
    int length = 0;
    s1[0] = '\0';
    int char1 = readByte(stream);
    if (char1 == EOF) return false;
    while (char1 != EOF) {
        if (char1 == '\r') {
            int next = readByte(stream);
            if (next != EOF && next != '\n') std::ungetc(next, stream);
            break;
        }
        if (char1 == '\n') break;
        if (length < capacity) s1[length++] = static_cast<char>(char1);
        char1 = readByte(stream);
    }
    s1[length] = '\0';  // a NUL inside the line ends its text here already
    return true;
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
    char s1[lineCapacity + 1];
    int row = -1;
    while (readLine(s1, lineCapacity, stream)) {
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
