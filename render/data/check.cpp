// The check of a data file: the viewer's reader (skipBlankLines, readLine, parseField) walks the
// file as its loader does, line by line, and each line's four fields are compared with the numbers
// the line most likely means, read the way people write tables (any run of spaces, tabs or ';'
// between them, or commas with spaces around them, decimal commas). The whole file is then judged:
// the usual exports (exports.h), the index column, the phases, and where the viewer's own frame
// table puts the marker. The reading rules stay the viewer's; this only says where they surprise.
#include "render/data/check.h"

#include <algorithm>  // std::min
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdarg>  // the report's printf
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/callbacks.h"         // orthoHalfExtent, orthoDepth: what a picture shows
#include "app/keyboard_control.h"  // viewRotations
#include "app/shared/numbers.h"    // tolerance, 2 pi
#include "app/shared/viewer_state.h"
#include "data/frame_table.h"  // the viewer's frames: where the marker lands
#include "data/platform.h"
#include "data/sample_file.h"
#include "render/data/data_file.h"
#include "render/data/exports.h"
#include "render/data/page_numbers.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"  // clearDeadline
#include "scene/axes_labels.h"   // the axes' length

constexpr int fieldCount = 4;          // a1 to a4 of every line
constexpr int shownPerKind = 3;        // lines listed of each kind; the rest are counted
constexpr std::size_t shownText = 60;  // bytes of a line shown
// Bytes of a line looked at; past the viewer's lineCapacity is what it drops.
constexpr int lookedAtCapacity = 4 * lineCapacity;
// Lines after the wrap line are only counted, and not beyond this many.
constexpr long long countedAfterWrap = 1000000;
// A last phase this small against the phases' range is 0 as far as rounding goes (single
// precision rounds at 6e-8 of a number).
constexpr double phaseRounding = 1e-6;
constexpr double pictureAspect = 4.0 / 3;  // the viewer's 1024x768: what its views show
constexpr double nearOrigin = 0.01;        // of the axes' length: a marker that seems not to move

// ---- What a line can be -----------------------------------------------------------------------

enum Kind {
    noNumber,
    textField,
    emptyField,
    tabs,
    spaceRuns,
    commaSpace,
    decimalComma,
    otherSeparator,
    fewerNumbers,
    moreNumbers,
    notFinite,
    longLine,
    nulByte,
    indexOrder,
    phaseWrapped,
    readOtherwise,
    notRead,
    kindCount
};

// What each kind does to the reading, said once above its lines.
constexpr const char* kindReasons[kindCount] = {
    "no number on the line (a header?): read as a row of zeros, and every row after it moves "
    "down one",
    "text that is no number: a field without a number reads as 0, and what follows a number in "
    "its field is dropped",
    "an empty field: it reads as 0",
    "fields separated by tabs: a tab separates nothing, so the numbers after it are lost",
    "runs of spaces (aligned columns?) or a space at the start: every space after the first ends "
    "an empty field, read as 0, and the numbers move to later fields",
    "', ' between fields: the text after the last comma ends at its own space, so the last "
    "number reads as 0",
    "decimal commas: a comma always ends a field, so 1,5 is read as 1 and 5",
    "fields separated by ';' or '|': only a comma or a single space separates fields",
    "fewer than four numbers: the missing fields read as 0, and the first number is the index, "
    "which is not used",
    "more than four numbers: those after the fourth are not read",
    "NaN or infinity: 'nan' and 'inf' read as 0, a number beyond 1.8e308 as infinity",
    "longer than 1023 bytes: the rest of the line is not read",
    "a NUL byte: the viewer's text of the line ends there, and a line that starts with one is "
    "skipped as blank",
    "the index column goes back, repeats or skips (rows out of order, written twice or "
    "missing?): the index is not read, and the rows are drawn in the file's order",
    "the phase falls back by about 2 pi (wrapped into [0, 2 pi)?): the viewer takes the phase "
    "as it accumulates, so the marker jumps back and the arrow shows the fall; unwrap it "
    "(numpy.unwrap)",
    "read otherwise than written",
    "lines after the wrap line: not read",
};

// The numbers a line most likely means.
struct Meant {
    std::vector<double> numbers;
    int written = 0;         // of them, those written as numbers (not an empty field)
    int texts = 0;           // the parts that are no number
    std::string text;        // the first part that is no number, or empty
    bool empty = false;      // a comma-separated field holds nothing
    bool decimal = false;    // commas were read as decimal points
    bool nonFinite = false;  // "nan", "inf" or a number too large
};

// ---- Reading a line as people write it ------------------------------------------------------

static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// A whole token as a number: sign, digits with at most one point, an exponent with e, E, d or D;
// false for anything else. Written apart from the viewer's reader, to say what a line means.
static bool wholeNumber(const std::string& token, double& value) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    std::size_t digits = 0;
    while (i < token.size() && isDigit(token[i])) ++i, ++digits;
    if (i < token.size() && token[i] == '.') {
        ++i;
        while (i < token.size() && isDigit(token[i])) ++i, ++digits;
    }
    if (digits == 0) return false;
    std::string spelled = token;
    if (i < token.size() && std::strchr("eEdD", token[i]) != nullptr) {
        spelled[i++] = 'e';
        if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
        std::size_t exponentDigits = 0;
        while (i < token.size() && isDigit(token[i])) ++i, ++exponentDigits;
        if (exponentDigits == 0) return false;
    }
    if (i != token.size()) return false;
    value = std::strtod(spelled.c_str(), nullptr);  // the C locale: a point is the decimal point
    return true;
}

static bool namesNonFinite(const std::string& token) {
    std::string word = token;
    if (!word.empty() && (word[0] == '+' || word[0] == '-')) word.erase(0, 1);
    for (char& c : word) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "nan" || word == "inf" || word == "infinity";
}

// The tokens as numbers; false when one is no number. With decimal, a comma between digits is
// a decimal point.
static bool readTokens(const std::vector<std::string>& tokens, bool decimal, Meant& meant) {
    bool all = true;
    for (std::size_t t = 0; t < tokens.size(); ++t) {
        std::string token = tokens[t];
        if (token.empty()) {
            // A trailing comma closes the row; one between two fields leaves a field empty.
            if (t + 1 < tokens.size()) meant.empty = true;
            if (t + 1 < tokens.size()) meant.numbers.push_back(0);
            continue;
        }
        if (decimal) {
            const std::size_t comma = token.find(',');
            if (comma != std::string::npos) {
                token[comma] = '.';
                meant.decimal = true;
            }
        }
        double value = 0;
        if (wholeNumber(token, value)) {
            ++meant.written;
            meant.numbers.push_back(value);
            meant.nonFinite = meant.nonFinite || !std::isfinite(value);
        } else if (namesNonFinite(token)) {
            ++meant.written;
            meant.numbers.push_back(NAN);
            meant.nonFinite = true;
        } else {
            if (meant.text.empty()) meant.text = tokens[t];
            ++meant.texts;
            all = false;
        }
    }
    return all;
}

static std::vector<std::string> splitAt(const std::string& line, const char* separators,
                                        bool runs) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = line.find_first_of(separators, start);
        const std::string token = trimmed(line.substr(start, end - start));
        if (!runs || !token.empty()) tokens.push_back(token);
        if (end == std::string::npos) return tokens;
        start = end + 1;
    }
}

// Commas as separators first (spaces around them allowed), then runs of spaces, tabs or ';'
// with decimal commas; the first way in which every part is a number is what the line means.
static Meant meantBy(const std::string& line) {
    Meant byCommas;
    const bool commas = line.find(',') != std::string::npos;
    if (commas && readTokens(splitAt(line, ",", false), false, byCommas)) return byCommas;
    Meant byRuns;
    if (readTokens(splitAt(line, " \t;|", true), true, byRuns) || !commas) return byRuns;
    return byCommas;
}

// ---- What was found ---------------------------------------------------------------------------

struct Found {
    std::vector<std::string> shown;  // up to shownPerKind lines
    long long count = 0;
    long long firstLine = 0;
};

// A finding about the file as a whole; line is 0 where it is of no one line.
struct Problem {
    long long line;
    std::string label;  // what it is, for the render's one line
    std::string text;   // the report's line
};

// What the reading found of the rows, as the loader takes them.
struct Rows {
    int count = 0;  // sample rows, 0 to sampleCount
    long long firstLine = 0;
    long long lastLine = 0;
    long long wrapLine = 0;
    double wrap = 0;
    double phases[sampleCount];
    long long lines[sampleCount + 1];    // each row's line, the wrap line's last
    double indices[sampleCount + 1];     // the index each row is written with
    bool indexWritten[sampleCount + 1];  // whether it has one, among four numbers or more
    long long markLine = 0;              // a 0x1A byte that ends the reading with more after it
};

static Found found[kindCount];
static std::vector<Problem> fileProblems;
static std::vector<ExportCause> causes;
static ExportSigns signs;
static Rows rows;
static DataRows pageRows;  // the rows as page_numbers.h reads them
// What a page cannot show: a finding of --check's report, but none of a render's, whose picture,
// figure or movie the viewer draws as it reads them and whose page refuses them by their line.
static std::string pageNumbers;

static std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", value);
    return text;
}

static std::string numbers(const double* values, std::size_t count) {
    std::string list;
    for (std::size_t i = 0; i < count; ++i) list += (i > 0 ? ", " : "") + number(values[i]);
    return list;
}

// A line as the report shows it: its first shownText bytes, cut where a character ends, with a
// byte that starts no UTF-8 character as \xHH and controls escaped, so that the report is UTF-8
// whatever the file holds.
static std::string quoted(const std::string& line) {
    std::string text;
    std::size_t at = 0;
    while (at < line.size()) {
        const std::size_t length = std::max<std::size_t>(utf8SequenceLength(line, at), 1);
        if (at + length > shownText) break;
        const unsigned char byte = static_cast<unsigned char>(line[at]);
        if (length == 1 && byte >= 0x80) {
            char escaped[5];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
            text += escaped;
        } else {
            text += printable(line.substr(at, length));
        }
        at += length;
    }
    return "'" + text + (at < line.size() ? "...'" : "'");
}

static void note(Kind kind, long long line, const std::string& what) {
    Found& f = found[kind];
    if (f.count++ == 0) f.firstLine = line;
    if (f.count <= shownPerKind) f.shown.push_back(what);
}

static std::string lineAt(long long line) { return "line " + std::to_string(line) + ": "; }

// ---- One line ---------------------------------------------------------------------------------

constexpr char byteOrderMark[] = "\xef\xbb\xbf";

// Compares the viewer's reading of a non-blank line, its four fields into read, with what the
// line means; line is all of it, up to lookedAtCapacity bytes, NUL bytes among them. A
// byte-order mark that opens the file stands in the index, which the viewer does not use.
static Meant checkLine(long long number, const std::string& line, double read[fieldCount],
                       bool opensWithMark) {
    // The viewer's reading, of the bytes it keeps.
    char kept[lineCapacity + 1];
    const std::size_t keptLength = std::min(line.size(), static_cast<std::size_t>(lineCapacity));
    std::memcpy(kept, line.data(), keptLength);
    kept[keptLength] = '\0';
    char* rest = kept;
    for (int f = 0; f < fieldCount; ++f) rest = parseField(read[f], rest);

    std::string text = opensWithMark ? line.substr(sizeof byteOrderMark - 1) : line;
    const bool nul = text.find('\0') != std::string::npos;
    text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
    const Meant meant = meantBy(text);
    std::string where = lineAt(number) + quoted(line) + " read as " + numbers(read, fieldCount);
    if (!meant.numbers.empty()) {
        where += ", written " + numbers(meant.numbers.data(), meant.numbers.size());
    }
    if (meant.numbers.empty()) {
        note(noNumber, number, where);
        return meant;
    }
    bool misread = false;
    for (int f = opensWithMark ? 1 : 0; f < fieldCount; ++f) {
        const double written = f < static_cast<int>(meant.numbers.size()) ? meant.numbers[f] : 0;
        // NaN is read as 0 and never equals; that is what notFinite says.
        if (read[f] != written && !std::isnan(written)) misread = true;
    }
    int kinds = 0;
    const auto noteIf = [&](bool condition, Kind kind) {
        if (!condition) return;
        note(kind, number, where);
        ++kinds;
    };
    noteIf(line.size() > static_cast<std::size_t>(lineCapacity), longLine);
    noteIf(!meant.text.empty(), textField);
    noteIf(meant.empty, emptyField);
    noteIf(meant.nonFinite || !std::isfinite(read[1]) || !std::isfinite(read[2]) ||
               !std::isfinite(read[3]),
           notFinite);
    noteIf(meant.numbers.size() < fieldCount, fewerNumbers);
    noteIf(meant.numbers.size() > fieldCount, moreNumbers);
    if (misread) {
        noteIf(nul, nulByte);
        noteIf(text.find('\t') != std::string::npos, tabs);
        noteIf(text.find("  ") != std::string::npos || text[0] == ' ', spaceRuns);
        noteIf(text.find(", ") != std::string::npos, commaSpace);
        noteIf(meant.decimal, decimalComma);
        noteIf(text.find_first_of(";|") != std::string::npos, otherSeparator);
        noteIf(kinds == 0, readOtherwise);
    }
    return meant;
}

// UTF-16 text: a byte-order mark of its own, or NUL bytes at every other place of the first line.
static bool looksLikeUtf16(const std::string& line) {
    if (line.rfind("\xff\xfe", 0) == 0 || line.rfind("\xfe\xff", 0) == 0) return true;
    const std::size_t looked = std::min<std::size_t>(line.size() & ~std::size_t{1}, 16);
    if (looked < 4) return false;
    bool nulFirst = true;   // big-endian: the NUL before each character
    bool nulSecond = true;  // little-endian: after it
    for (std::size_t i = 0; i < looked; ++i) {
        const bool isNul = line[i] == '\0';
        const bool first = i % 2 == 0;
        nulFirst = nulFirst && isNul == first;
        nulSecond = nulSecond && isNul != first;
    }
    return nulFirst || nulSecond;
}

// What a row tells of how the file was written.
static void takeSigns(int row, long long line, const std::string& text, const Meant& meant,
                      int& countingRows) {
    if (row == 0 && meant.texts > 0 && meant.written == 0) {
        signs.headerLine = line;
        signs.header = text;
    }
    if (row == 0 && meant.texts == 0 && meant.numbers == std::vector<double>{0, 1, 2, 3}) {
        signs.numberedColumns = true;  // a header only if the file has a row too many
    }
    if (row == 1) signs.row = text;
    if (meant.numbers.size() == 5 && meant.numbers[0] == countingRows) ++countingRows;
}

// ---- Reading the file -------------------------------------------------------------------------

// Whether anything but line ends follows a 0x1A byte that stopped the reader.
static bool textAfterMark(LineReader& reader) {
    for (std::size_t at = reader.next + 1; at < reader.filled; ++at) {
        if (std::strchr("\r\n\x1a", reader.bytes[at]) == nullptr) return true;
    }
    int byte;
    while ((byte = std::fgetc(reader.stream)) != EOF) {
        if (byte != '\r' && byte != '\n' && byte != 0x1a) return true;
    }
    return false;
}

// The loader's loop (readSampleStream), line by line with their numbers: blank lines are not
// counted, the 571st non-blank line is the wrap line, and nothing after it is read. The check
// goes on to count what it leaves, or with toTheEnd false stops at the first such line.
static void readRows(std::FILE* stream, bool toTheEnd) {
    static LineReader reader;  // 64 KiB: not on the stack
    startLines(reader, stream);
    static char s1[lookedAtCapacity + 1];
    int row = -1;
    long long lineNumber = 0;
    bool first = true;
    bool markInLine = false;
    int countingRows = 0;
    for (;;) {
        lineNumber += skipBlankLines(reader);
        if (!readLine(s1, lookedAtCapacity, reader)) break;
        ++lineNumber;
        markInLine = endedAtMark(reader);
        const std::string line(s1, reader.lineKept);
        if (first) {
            signs.utf16 = looksLikeUtf16(line);
            signs.byteOrderMark = lineNumber == 1 && line.rfind(byteOrderMark, 0) == 0;
            first = false;
        }
        if (s1[0] == '\0') {
            if (line.find_first_not_of(std::string("\0 \t", 3)) != std::string::npos) {
                note(nulByte, lineNumber, lineAt(lineNumber) + quoted(line) + " skipped as blank");
            }
            continue;
        }
        if (row == sampleCount) {
            note(notRead, lineNumber, lineAt(lineNumber) + quoted(line));
            if (!toTheEnd || found[notRead].count >= countedAfterWrap) break;
            continue;
        }
        ++row;
        double read[fieldCount];
        const Meant meant = checkLine(lineNumber, line, read,
                                      lineNumber == 1 && signs.byteOrderMark && !signs.utf16);
        takeSigns(row, lineNumber, line, meant, countingRows);
        rows.lines[row] = lineNumber;
        rows.indexWritten[row] = meant.numbers.size() >= fieldCount;
        rows.indices[row] = rows.indexWritten[row] ? meant.numbers[0] : 0;
        if (row == sampleCount) {
            rows.wrap = pageRows.wrap = read[2];
            rows.wrapLine = pageRows.wrapLine = lineNumber;
            continue;  // the viewer stops here; the check goes on to count what it leaves
        }
        if (row == 0) rows.firstLine = lineNumber;
        rows.lastLine = lineNumber;
        rows.phases[row] = read[2];
        keepRow(pageRows, row, lineNumber, read);
    }
    if (rows.wrapLine == 0 && endedAtMark(reader) && textAfterMark(reader)) {
        rows.markLine = markInLine ? lineNumber : lineNumber + 1;
    }
    rows.count = row < sampleCount ? row + 1 : sampleCount;
    signs.countingIndex = countingRows >= rows.count / 2 && countingRows > 1;
}

// ---- The file ---------------------------------------------------------------------------------

static void problem(long long line, const std::string& label, const std::string& text) {
    fileProblems.push_back({line, label, text});
}

// What the phases make of the frames: the scaling of the azimuths by the last phase, the
// increments the arrow shows, the first one across the wrap, and a phase wrapped into a turn.
static void checkPhases(const double* phases, double wrap) {
    const int last = sampleCount - 1;
    const double highest = *std::max_element(phases, phases + sampleCount);
    const double lowest = *std::min_element(phases, phases + sampleCount);
    if (phases[last] == 0) {
        problem(rows.lines[last], "the last sample's phase is 0",
                "the last sample's phase is 0: the phases are scaled so that it lies at 40 "
                "degrees, which is not possible, and every marker stands at azimuth 0");
    } else if (std::fabs(phases[last]) <= phaseRounding * (highest - lowest)) {
        problem(rows.lines[last], "the last sample's phase is 0 within rounding",
                "the last sample's phase is " + number(phases[last]) +
                    ", 0 within rounding against the phases' range of " + number(highest - lowest) +
                    ": the phases are scaled so that it lies at 40 degrees, and the markers "
                    "scatter to arbitrary azimuths");
    }
    double largest = 0;  // of the increments between sample rows
    bool allRise = true;
    bool allFall = true;
    std::vector<double> steps;
    for (int i = 1; i < sampleCount; ++i) {
        const double increment = phases[i] - phases[i - 1];
        largest = std::max(largest, std::fabs(increment));
        allRise = allRise && increment > 0;
        allFall = allFall && increment < 0;
        steps.push_back(std::fabs(increment));
    }
    // A fall of a turn less about one usual step, among small steps: a phase taken modulo 2 pi.
    std::nth_element(steps.begin(), steps.begin() + steps.size() / 2, steps.end());
    const double usual = steps[steps.size() / 2];
    if (usual < twoPi / 8) {
        for (int i = 1; i < sampleCount; ++i) {
            const double increment = phases[i] - phases[i - 1];
            if (std::fabs(std::fabs(increment) - (twoPi - usual)) > std::max(4 * usual, 0.05)) {
                continue;
            }
            note(phaseWrapped, rows.lines[i],
                 lineAt(rows.lines[i]) + "phase " + number(phases[i]) + " after " +
                     number(phases[i - 1]) + " on line " + std::to_string(rows.lines[i - 1]));
        }
    }
    const double acrossWrap = wrap - phases[last];
    if (std::max(largest, std::fabs(acrossWrap)) < tolerance) {
        problem(0, "every phase increment is below 1e-6",
                "every phase increment is below 1e-6: the phase does not move, and no frame "
                "draws an arrow");
    } else if (largest >= tolerance && std::fabs(acrossWrap) < tolerance) {
        problem(rows.wrapLine, "the wrap line repeats the last sample's phase",
                "the wrap line repeats the last sample's phase " + number(phases[last]) +
                    ": the first frame's increment is 0, so frame 0 of every sector draws no "
                    "arrow; it should be the phase one step after the last sample");
    } else if (largest >= tolerance &&
               (std::fabs(acrossWrap) > 3 * largest || (allRise && acrossWrap < 0) ||
                (allFall && acrossWrap > 0))) {
        problem(rows.wrapLine, "the wrap line's phase " + number(wrap),
                "the wrap line's phase " + number(wrap) + " makes the first frame's increment " +
                    number(acrossWrap) + " against at most " + number(largest) +
                    " between the samples: it should be the phase one step after the last "
                    "sample (" +
                    number(phases[last]) + "), not a repeat of the first row");
    }
}

// Indices that step otherwise than the most common step: back, the same again, or further on.
// Steps of any size count for indices that are no whole numbers (times, say) as long as they
// rise.
static void checkIndices() {
    std::vector<double> steps;
    bool whole = true;
    for (int r = 1; r <= std::min(rows.count, sampleCount); ++r) {
        if (!rows.indexWritten[r] || !rows.indexWritten[r - 1]) continue;
        steps.push_back(rows.indices[r] - rows.indices[r - 1]);
        whole = whole && rows.indices[r] == std::floor(rows.indices[r]);
    }
    if (steps.empty()) return;
    double usual = 1;  // the most common step of whole indices
    if (whole) {
        std::vector<double> sorted = steps;
        std::sort(sorted.begin(), sorted.end());
        std::size_t best = 0;
        for (std::size_t i = 0, run = 0; i < sorted.size(); ++i) {
            run = i > 0 && sorted[i] == sorted[i - 1] ? run + 1 : 1;
            if (run > best && sorted[i] > 0) best = run, usual = sorted[i];
        }
    }
    for (int r = 1; r <= std::min(rows.count, sampleCount); ++r) {
        if (!rows.indexWritten[r] || !rows.indexWritten[r - 1]) continue;
        const double step = rows.indices[r] - rows.indices[r - 1];
        const char* how = step < 0 ? "goes back" : step == 0 ? "repeats" : nullptr;
        if (how == nullptr && whole && step != usual) how = step > usual ? "skips" : "steps short";
        if (how == nullptr) continue;
        note(indexOrder, rows.lines[r],
             lineAt(rows.lines[r]) + "index " + number(rows.indices[r]) + " after " +
                 number(rows.indices[r - 1]) + " on line " + std::to_string(rows.lines[r - 1]) +
                 " (" + how + ")");
    }
}

// The marker of a frame in the eye coordinates of a view, as the display callback turns it.
static Vec3 inView(const Vec3& p, const ViewRotation& view, double azimuthDegrees, int v) {
    const double z = (v == 4 ? azimuthDegrees : view.z) / degreesPerRadian;
    const double y = view.y / degreesPerRadian;
    const double x = view.x / degreesPerRadian;
    // About -z by z, then about +y, then about +x.
    const Vec3 a = {p.x * std::cos(z) + p.y * std::sin(z), -p.x * std::sin(z) + p.y * std::cos(z),
                    p.z};
    const Vec3 b = {a.x * std::cos(y) + a.z * std::sin(y), a.y,
                    -a.x * std::sin(y) + a.z * std::cos(y)};
    return {b.x, b.y * std::cos(x) - b.z * std::sin(x), b.y * std::sin(x) + b.z * std::cos(x)};
}

static std::string range(const char* what, double low, double high) {
    return std::string(what) + " runs " + number(low) + " to " + number(high);
}

// Where the viewer's own frame table puts the marker: out of every view's picture in every frame,
// or so near the origin that it seems not to move. Loads the table as the viewer does, from the
// same bytes, and leaves the viewer's state as it was.
static void checkScale() {
    const ViewerState before = viewerState;
    if (frameCount == 0) frameCount = framesPerSector * sectorCount;
    if (loadFrames() != loadOk) return;
    const double axesLength = axes[0].positiveEnd.x - axes[0].negativeEnd.x;
    bool seen = false;
    bool near = true;
    double radii[2] = {frameRadius[0], frameRadius[0]};
    double heights[2] = {frameHeight[0], frameHeight[0]};
    for (int f = 0; f < frameCount; ++f) {
        const Vec3 p = {frameRadius[f] * std::cos(frameAzimuth[f]),
                        frameRadius[f] * std::sin(frameAzimuth[f]), frameHeight[f]};
        for (int v = 1; v <= 4; ++v) {
            const Vec3 eye = inView(p, viewRotations[v - 1], frameAzimuth[f] * degreesPerRadian, v);
            seen = seen || (std::fabs(eye.x) <= orthoHalfExtent * pictureAspect &&
                            std::fabs(eye.y) <= orthoHalfExtent && std::fabs(eye.z) <= orthoDepth);
        }
        near = near && std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z) <= nearOrigin * axesLength;
        radii[0] = std::min(radii[0], frameRadius[f]);
        radii[1] = std::max(radii[1], frameRadius[f]);
        heights[0] = std::min(heights[0], frameHeight[f]);
        heights[1] = std::max(heights[1], frameHeight[f]);
    }
    const std::string ranges = range("its radius", radii[0], radii[1]) + " and " +
                               range("its height", heights[0], heights[1]);
    if (!seen) {
        problem(0, "the marker is outside every view's picture",
                "the marker is outside every view's picture in all " + std::to_string(frameCount) +
                    " frames: " + ranges + " (the height with its drift taken out), where a " +
                    "view shows " + number(orthoHalfExtent) +
                    " units from the centre; are the numbers in other units than meant (mm for "
                    "m)?");
    } else if (near) {
        problem(0, "the marker stays at the origin",
                "the marker stays within " + number(nearOrigin * axesLength) +
                    " of the origin (1% of the axes' length) in all " + std::to_string(frameCount) +
                    " frames: " + ranges +
                    " (the height with its drift taken out); are the numbers in other units than "
                    "meant (m for mm)?");
    }
    releaseFrames();
    viewerState = before;
}

// What a page of the whole loop cannot show (render/data/page_numbers.h), its first causes.
static void notePageNumbers() {
    const std::vector<std::string> unshowable = unshowableNumbers(pageRows);
    if (unshowable.empty()) return;
    std::string text = "numbers a page (.html) cannot show, for " + pageLimitReason() + ":";
    for (std::size_t i = 0; i < unshowable.size() && i < shownPerKind; ++i)
        text += "\n  " + unshowable[i];
    if (unshowable.size() > shownPerKind) {
        text += "\n  and " + std::to_string(unshowable.size() - shownPerKind) + " more";
    }
    pageNumbers = text;
}

// Every finding of the file as a whole, once the rows are read.
static void judgeFile() {
    // Where lines are misread the marker's place says nothing of the units.
    bool misread = false;
    for (int kind = 0; kind < notRead; ++kind) misread = misread || found[kind].count > 0;
    if (rows.markLine != 0) {
        problem(rows.markLine, "a 0x1A byte",
                "a 0x1A byte (the old end-of-file mark) on line " + std::to_string(rows.markLine) +
                    ": the viewer reads nothing after it, and more follows");
    }
    if (rows.count < sampleCount) {
        problem(0, "too few rows",
                "too few rows: the viewer needs " + std::to_string(sampleCount) +
                    " sample rows and a wrap line, and shows no frames without them");
    } else if (rows.wrapLine == 0) {
        problem(0, "no wrap line",
                "no wrap line: the line after the last sample row gives the wrap phase; without "
                "it the phase is 0, and the first frame's increment is minus the last phase");
    } else {
        checkPhases(rows.phases, rows.wrap);
    }
    checkIndices();
    if (rows.count == sampleCount) notePageNumbers();
    if (rows.count == sampleCount && !misread) checkScale();
    signs.numberedColumns = signs.numberedColumns && found[notRead].count > 0;
    if (signs.numberedColumns) signs.headerLine = rows.firstLine;
    signs.tabs = found[tabs].firstLine;
    signs.spaceRuns = found[spaceRuns].firstLine;
    signs.semicolons = found[otherSeparator].firstLine;
    signs.decimalCommas = found[decimalComma].firstLine;
    for (const Found& f : found) signs.otherFindings = signs.otherFindings || f.count > 0;
    signs.otherFindings = signs.otherFindings || !fileProblems.empty();
    causes = recogniseExports(signs);
}

// ---- The report -------------------------------------------------------------------------------

static int reportError = 0;  // errno of the first write of the report that failed

// printf to the report, whose every write is checked.
__attribute__((format(printf, 1, 2))) static void say(const char* format, ...) {
    std::va_list arguments;
    va_start(arguments, format);
    if (std::vfprintf(stdout, format, arguments) < 0 && reportError == 0) reportError = errno;
    va_end(arguments);
}

static int findingCount() {
    int count = static_cast<int>(causes.size() + fileProblems.size());
    for (const Found& f : found) count += f.count > 0 ? 1 : 0;
    return count;
}

// Prints the report; returns the number of findings.
static int report(const std::string& shownPath) {
    say("data file: %s\n", printable(shownPath).c_str());
    if (rows.count > 0) {
        say("sample rows: %d of %d, lines %lld to %lld\n", rows.count, sampleCount, rows.firstLine,
            rows.lastLine);
    } else {
        say("sample rows: none of %d\n", sampleCount);
    }
    if (rows.wrapLine > 0) {
        say("wrap line: line %lld, wrap phase %s\n", rows.wrapLine, number(rows.wrap).c_str());
    } else {
        say("wrap line: none\n");
    }
    for (const ExportCause& cause : causes) {
        say("%s, from line %lld: %s\n  most likely %s; the fix: %s\n", cause.name.c_str(),
            cause.line, cause.effect.c_str(), cause.writer.c_str(), cause.fix.c_str());
    }
    for (int kind = 0; kind < kindCount; ++kind) {
        if (found[kind].count == 0) continue;
        say("%s\n", kindReasons[kind]);
        for (const std::string& line : found[kind].shown) say("  %s\n", line.c_str());
        const long long more = found[kind].count - static_cast<long long>(found[kind].shown.size());
        if (more > 0) say("  and %lld more line%s\n", more, more == 1 ? "" : "s");
    }
    for (const Problem& p : fileProblems) say("%s\n", p.text.c_str());
    if (!pageNumbers.empty()) say("%s\n", pageNumbers.c_str());
    const int findings = findingCount() + (pageNumbers.empty() ? 0 : 1);
    if (findings == 0) {
        say("nothing suspicious: the viewer reads the file as written\n");
    } else {
        say("suspicious: %d finding%s; the viewer reads %d rows of four numbers, separated "
            "by a comma or a single space, and a wrap line (man orbit-viewer)\n",
            findings, findings == 1 ? "" : "s", sampleCount);
    }
    if (std::fflush(stdout) != 0 && reportError == 0) reportError = errno;
    return findings;
}

// The first finding as the report lists it: what it is, and its line in line (0 for none).
static std::string firstFindingAt(long long& line) {
    line = 0;
    if (!causes.empty()) {
        line = causes[0].line;
        return causes[0].name;
    }
    for (int kind = 0; kind < kindCount; ++kind) {
        if (found[kind].count == 0) continue;
        const std::string reason = kindReasons[kind];
        line = found[kind].firstLine;
        return reason.substr(0, reason.find(':'));
    }
    if (!fileProblems.empty()) {
        line = fileProblems[0].line;
        return fileProblems[0].label;
    }
    return pageNumbers.substr(0, pageNumbers.find(','));
}

static std::string firstFinding() {
    long long line = 0;
    const std::string label = firstFindingAt(line);
    return (line > 0 ? "the first at line " + std::to_string(line) : std::string("the first")) +
           ": " + label;
}

// A path as a shell reads it back: quoted when it holds more than letters, digits and ./_-+,:=@%.
static std::string shellWord(const std::string& path) {
    if (path.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
                               "./_-+,:=@%") == std::string::npos) {
        return path;
    }
    std::string quotedPath = "'";
    for (const char c : path) quotedPath += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quotedPath + "'";
}

// ---- The check ----------------------------------------------------------------------------------

// What a check before found, forgotten: the data is judged again once changed.
static void forgetFindings() {
    for (Found& f : found) f = Found();
    fileProblems.clear();
    causes.clear();
    signs = ExportSigns();
    static const Rows noRows{};
    rows = noRows;
    static const DataRows noDataRows{};
    pageRows = noDataRows;
    pageNumbers.clear();
}

// Reads and judges the data file opened by openDataFile; false when there is none.
static bool checkOpened(bool toTheEnd) {
    forgetFindings();
    std::FILE* stream = openInWorkingDirectory(inputFileName);
    if (stream == nullptr) return false;
    readRows(stream, toTheEnd);
    std::fclose(stream);
    judgeFile();
    return true;
}

int checkDataFile(const std::string& path, bool outputClosed) {
    if (outputClosed) {
        printError(std::string("cannot write the report to standard output: ") +
                   std::strerror(EBADF));
        return 2;
    }
    const std::string shownPath = shownDataPath(path);
    openDataFile(path);
    if (!dataFileIsFifo()) clearDeadline();  // a file is read to its end, however long
    int status = 1;
    if (checkOpened(true)) {
        status = report(shownPath) == 0 ? 0 : 1;
    } else {
        say("data file: %s\ncannot be opened: %s\n", printable(shownPath).c_str(),
            std::strerror(ENOENT));
        if (std::fflush(stdout) != 0 && reportError == 0) reportError = errno;
    }
    dataFileDone();
    if (reportError != 0) {
        printError(std::string("cannot write the report to standard output: ") +
                   std::strerror(reportError));
        return 2;
    }
    return status;
}

void checkBeforeRender(const std::string& path, bool strict) {
    if (!checkOpened(false)) return;  // missing: the loader says so in the viewer's words
    const int findings = findingCount();
    // A file too short to load fails the render, and that line names --check already.
    if (findings == 0 || (rows.count < sampleCount && !strict)) return;
    const std::string summary =
        "'" + path + "' may not be read as you meant: " + std::to_string(findings) + " finding" +
        (findings == 1 ? "" : "s") + ", " + firstFinding() + "; " + programName +
        " --check --data " + shellWord(path) + " lists them";
    if (strict) fail(summary);
    warn(summary);
}

Verdict judgeData() {
    Verdict verdict;
    if (!checkOpened(true)) return verdict;
    verdict.causes = causes;
    verdict.headerLine = signs.headerLine;
    verdict.findings = findingCount() + (pageNumbers.empty() ? 0 : 1);
    if (verdict.findings > 0) verdict.first = firstFindingAt(verdict.firstLine);
    return verdict;
}
