// Lines end at LF, CR LF, a lone CR, a 0x1A byte (which also ends the file) or the end of the
// bytes; a line keeps 1023 bytes and its text ends at the first NUL; empty texts are skipped.
// Numbers are checked against the format here and only then converted: exactly by hand when
// the digits and the power of ten are both exact doubles, else by the C library.
#include "reference_reader.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

constexpr std::size_t keptBytes = 1023;
constexpr char endMark = '\x1a';

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

static bool isExponentLetter(char c) { return c == 'e' || c == 'E' || c == 'd' || c == 'D'; }

// Cuts the next field off `rest`: up to its first comma, or else its first space, or all of it.
static std::string_view nextField(std::string_view& rest) {
    std::size_t cut = rest.find(',');
    if (cut == std::string_view::npos) cut = rest.find(' ');
    const std::string_view field = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    return field;
}

// The digits of a number, its point left out, times 10^power, when the digits and the power are
// both exact doubles: one correctly rounded operation then gives the nearest double. False when
// the number needs the general conversion.
static bool exactValue(const char* digit, const char* end, long power, double& value) {
    constexpr std::uint64_t exactLimit = std::uint64_t{1} << 53;
    static const double powers[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                    1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    if (power < -22 || power > 22) return false;
    std::uint64_t mantissa = 0;
    for (; digit < end; ++digit) {
        if (*digit == '.') continue;
        if (mantissa > exactLimit / 10) return false;
        mantissa = mantissa * 10 + static_cast<std::uint64_t>(*digit - '0');
    }
    if (mantissa > exactLimit) return false;
    const double m = static_cast<double>(mantissa);
    value = power >= 0 ? m * powers[power] : m / powers[-power];
    return true;
}

double referenceNumber(std::string_view field) {
    const char* c = field.data();
    const char* const end = c + field.size();
    while (c < end && isSpace(*c)) ++c;
    bool negative = false;
    if (c < end && (*c == '+' || *c == '-')) negative = *c++ == '-';
    const char* const mantissa = c;
    while (c < end && isDigit(*c)) ++c;
    const bool wholeDigits = c > mantissa;
    long fractionDigits = 0;
    if (end - c >= 2 && *c == '.' && isDigit(c[1])) {
        const char* const point = c++;
        while (c < end && isDigit(*c)) ++c;
        fractionDigits = static_cast<long>(c - point - 1);
    }
    if (!wholeDigits && fractionDigits == 0) return 0.0;
    const char* const mantissaEnd = c;

    // An exponent counts only with a digit after its letter and sign.
    const char* exponentText = c;  // its sign and digits
    const char* exponentEnd = c;
    long exponent = 0;
    if (c < end && isExponentLetter(*c)) {
        const char* e = c + 1;
        exponentText = e;
        const bool negativeExponent = e < end && *e == '-';
        if (e < end && (*e == '+' || *e == '-')) ++e;
        const char* const digits = e;
        for (; e < end && isDigit(*e); ++e) {
            if (exponent < 100000) exponent = exponent * 10 + (*e - '0');
        }
        if (e > digits) {
            exponentEnd = e;
            if (negativeExponent) exponent = -exponent;
        } else {
            exponent = 0;
        }
    }

    double value = 0.0;
    if (!exactValue(mantissa, mantissaEnd, exponent - fractionDigits, value)) {
        // "<digits>.<fraction>e<exponent>" for the C library; a line keeps at most 1023 bytes.
        char spelled[keptBytes + 8];
        char* out = spelled;
        if (!wholeDigits) *out++ = '0';
        for (const char* m = mantissa; m < mantissaEnd; ++m) *out++ = *m;
        if (exponentEnd > exponentText) {
            *out++ = 'e';
            for (const char* e = exponentText; e < exponentEnd; ++e) *out++ = *e;
        }
        *out = '\0';
        value = std::strtod(spelled, nullptr);
    }
    return negative ? -value : value;
}

// The row a line's text reads as: its second, third and fourth fields (the first is ignored).
static ReferenceRow rowOf(std::string_view text) {
    nextField(text);
    ReferenceRow row;
    row.radius = referenceNumber(nextField(text));
    row.phase = referenceNumber(nextField(text));
    row.height = referenceNumber(nextField(text));
    return row;
}

// A line's row depends on its text alone, and the fuzzer's inputs share most of their lines
// with inputs read before: rows are kept by their line's text (up to 100 bytes long), one per
// slot of a table addressed by its hash, the slot's last row giving way to the next.
static ReferenceRow cachedRowOf(std::string_view text) {
    struct Slot {
        ReferenceRow row;
        std::uint32_t length = 0;  // of the text; 0 while the slot is empty
        char text[100];
    };
    constexpr std::size_t slotCount = std::size_t{1} << 15;
    static std::vector<Slot> slots(slotCount);
    if (text.size() > sizeof slots[0].text) return rowOf(text);
    // Eight bytes at a time, each word multiplied in and folded; the last few bytes one by one.
    constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15;
    std::uint64_t hash = text.size();
    std::size_t at = 0;
    for (; at + 8 <= text.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, text.data() + at, 8);
        hash = (hash ^ word) * multiplier;
        hash ^= hash >> 29;
    }
    for (; at < text.size(); ++at) {
        hash = (hash ^ static_cast<unsigned char>(text[at])) * multiplier;
    }
    hash ^= hash >> 29;
    Slot& slot = slots[hash & (slotCount - 1)];
    if (slot.length != text.size() || std::memcmp(slot.text, text.data(), text.size()) != 0) {
        slot.row = rowOf(text);
        slot.length = static_cast<std::uint32_t>(text.size());
        std::memcpy(slot.text, text.data(), text.size());
    }
    return slot.row;
}

// Takes one non-blank line's text: a sample row, or the wrap line after the last of them.
// False once nothing more is read.
static bool takeLine(std::string_view text, ReferenceFile& file) {
    if (text.empty()) return true;
    const ReferenceRow row = cachedRowOf(text);
    if (file.rowCount == referenceRowCount) {
        file.hasWrapLine = true;
        file.wrapPhase = row.phase;
        return false;
    }
    file.rows[file.rowCount++] = row;
    return true;
}

ReferenceFile readReference(std::string_view bytes) {
    ReferenceFile file;
    std::size_t lineStart = 0;
    // A line's text: its first 1023 bytes, up to a NUL.
    auto text = [&](std::size_t lineEnd) {
        std::string_view kept = bytes.substr(lineStart, lineEnd - lineStart).substr(0, keptBytes);
        return kept.substr(0, kept.find('\0'));
    };
    std::size_t i = 0;
    for (; i < bytes.size() && bytes[i] != endMark; ++i) {
        if (bytes[i] != '\r' && bytes[i] != '\n') continue;
        if (!takeLine(text(i), file)) return file;
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
        lineStart = i + 1;
    }
    if (i > lineStart) takeLine(text(i), file);  // cut short by the end of the file or the mark
    return file;
}
