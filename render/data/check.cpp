// The check of a data file: the viewer's reader (readLine, parseField) walks the file as its
// loader does, line by line, and each line's four fields are compared with the numbers the line
// most likely means, read the way people write tables (any run of spaces, tabs or ';' between
// them, or commas with spaces around them, decimal commas). The reading rules stay the viewer's;
// this only says where they surprise.
#include "render/data/check.h"

#include <algorithm>  // std::min
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/shared/numbers.h"  // tolerance
#include "data/platform.h"
#include "data/sample_file.h"
#include "render/data/data_file.h"
#include "render/data/page_numbers.h"
#include "render/guard/failure.h"

constexpr int fieldCount = 4;          // a1 to a4 of every line
constexpr int shownPerKind = 3;        // lines listed of each kind; the rest are counted
constexpr std::size_t shownText = 60;  // bytes of a line shown
// Bytes of a line looked at; past the viewer's lineCapacity is what it drops.
constexpr int lookedAtCapacity = 4 * lineCapacity;
// Lines after the wrap line are only counted, and not beyond this many.
constexpr long long countedAfterWrap = 1000000;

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
    "read otherwise than written",
    "lines after the wrap line: not read",
};

// The numbers a line most likely means.
struct Meant {
    std::vector<double> numbers;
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
            meant.numbers.push_back(value);
            meant.nonFinite = meant.nonFinite || !std::isfinite(value);
        } else if (namesNonFinite(token)) {
            meant.numbers.push_back(NAN);
            meant.nonFinite = true;
        } else {
            if (meant.text.empty()) meant.text = tokens[t];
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

// ---- The report -------------------------------------------------------------------------------

struct Found {
    std::vector<std::string> shown;  // up to shownPerKind lines
    long long count = 0;
};

static Found found[kindCount];
static std::vector<std::string> fileProblems;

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

static std::string quoted(const std::string& line) {
    if (line.size() <= shownText) return "'" + printable(line) + "'";
    return "'" + printable(line.substr(0, shownText)) + "...'";
}

static void note(Kind kind, const std::string& what) {
    Found& f = found[kind];
    if (f.count++ < shownPerKind) f.shown.push_back(what);
}

// ---- One line ---------------------------------------------------------------------------------

// Compares the viewer's reading of a non-blank line, its four fields into read, with what the
// line means; line is all of it, up to lookedAtCapacity bytes.
static void checkLine(long long number, const std::string& line, double read[fieldCount]) {
    // The viewer's reading, of the bytes it keeps.
    char kept[lineCapacity + 1];
    const std::size_t keptLength = std::min(line.size(), static_cast<std::size_t>(lineCapacity));
    std::memcpy(kept, line.data(), keptLength);
    kept[keptLength] = '\0';
    char* rest = kept;
    for (int f = 0; f < fieldCount; ++f) rest = parseField(read[f], rest);

    const Meant meant = meantBy(line);
    std::string where = "line " + std::to_string(number) + ": " + quoted(line) + " read as " +
                        numbers(read, fieldCount);
    if (!meant.numbers.empty()) {
        where += ", written " + numbers(meant.numbers.data(), meant.numbers.size());
    }
    if (meant.numbers.empty()) {
        note(noNumber, where);
        return;
    }
    bool misread = false;
    for (int f = 0; f < fieldCount; ++f) {
        const double written = f < static_cast<int>(meant.numbers.size()) ? meant.numbers[f] : 0;
        // NaN is read as 0 and never equals; that is what notFinite says.
        if (read[f] != written && !std::isnan(written)) misread = true;
    }
    int kinds = 0;
    const auto noteIf = [&](bool condition, Kind kind) {
        if (!condition) return;
        note(kind, where);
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
        noteIf(line.find('\t') != std::string::npos, tabs);
        noteIf(line.find("  ") != std::string::npos || line[0] == ' ', spaceRuns);
        noteIf(line.find(", ") != std::string::npos, commaSpace);
        noteIf(meant.decimal, decimalComma);
        noteIf(line.find_first_of(";|") != std::string::npos, otherSeparator);
        noteIf(kinds == 0, readOtherwise);
    }
}

// ---- The file ---------------------------------------------------------------------------------

// What the phases make of the frames: the increments the arrow shows, the first one across the
// wrap, and the scaling of the azimuths by the last phase.
static void checkPhases(const double* phases, double wrap) {
    const int last = sampleCount - 1;
    if (phases[last] == 0) {
        fileProblems.push_back(
            "the last sample's phase is 0: the phases are scaled so that it lies at 40 degrees, "
            "which is not possible, and every marker stands at azimuth 0");
    }
    double largest = 0;  // of the increments between sample rows
    bool allRise = true;
    bool allFall = true;
    for (int i = 1; i < sampleCount; ++i) {
        const double increment = phases[i] - phases[i - 1];
        largest = std::max(largest, std::fabs(increment));
        allRise = allRise && increment > 0;
        allFall = allFall && increment < 0;
    }
    const double acrossWrap = wrap - phases[last];
    if (std::max(largest, std::fabs(acrossWrap)) < tolerance) {
        fileProblems.push_back(
            "every phase increment is below 1e-6: the phase does not move, and no frame draws "
            "an arrow");
    } else if (largest >= tolerance &&
               (std::fabs(acrossWrap) > 3 * largest || (allRise && acrossWrap < 0) ||
                (allFall && acrossWrap > 0))) {
        fileProblems.push_back(
            "the wrap line's phase " + number(wrap) + " makes the first frame's increment " +
            number(acrossWrap) + " against at most " + number(largest) +
            " between the samples: it should be the phase one step after the last sample (" +
            number(phases[last]) + "), not a repeat of the first row");
    }
}

// Prints the report; returns the number of findings.
static int report(const std::string& shownPath, int rows, long long firstRowLine,
                  long long lastRowLine, long long wrapLine, double wrap, const double* phases) {
    std::printf("data file: %s\n", printable(shownPath).c_str());
    if (rows > 0) {
        std::printf("sample rows: %d of %d, lines %lld to %lld\n", rows, sampleCount, firstRowLine,
                    lastRowLine);
    } else {
        std::printf("sample rows: none of %d\n", sampleCount);
    }
    if (wrapLine > 0) {
        std::printf("wrap line: line %lld, wrap phase %s\n", wrapLine, number(wrap).c_str());
    } else {
        std::printf("wrap line: none\n");
    }
    if (rows < sampleCount) {
        fileProblems.push_back("too few rows: the viewer needs " + std::to_string(sampleCount) +
                               " sample rows and a wrap line, and shows no frames without them");
    } else if (wrapLine == 0) {
        fileProblems.push_back(
            "no wrap line: the line after the last sample row gives the wrap phase; without it "
            "the phase is 0, and the first frame's increment is minus the last phase");
    } else {
        checkPhases(phases, wrap);
    }
    int kinds = 0;
    for (int kind = 0; kind < kindCount; ++kind) {
        if (found[kind].count == 0) continue;
        ++kinds;
        std::printf("%s\n", kindReasons[kind]);
        for (const std::string& line : found[kind].shown) std::printf("  %s\n", line.c_str());
        const long long more = found[kind].count - static_cast<long long>(found[kind].shown.size());
        if (more > 0) std::printf("  and %lld more line%s\n", more, more == 1 ? "" : "s");
    }
    for (const std::string& problem : fileProblems) std::printf("%s\n", problem.c_str());
    kinds += static_cast<int>(fileProblems.size());
    if (kinds == 0) {
        std::printf("nothing suspicious: the viewer reads the file as written\n");
    } else {
        std::printf(
            "suspicious: %d finding%s; the viewer reads %d rows of four numbers, separated "
            "by a comma or a single space, and a wrap line (man orbit-viewer)\n",
            kinds, kinds == 1 ? "" : "s", sampleCount);
    }
    return kinds;
}

// What a page of the whole loop cannot show (render/page_numbers.h), listed as a kind's lines.
static void notePageNumbers(const DataRows& rows) {
    const std::vector<std::string> causes = unshowableNumbers(rows);
    if (causes.empty()) return;
    std::string finding = "numbers a page (.html) cannot show, for " + pageLimitReason() + ":";
    for (std::size_t i = 0; i < causes.size() && i < shownPerKind; ++i)
        finding += "\n  " + causes[i];
    if (causes.size() > shownPerKind) {
        finding += "\n  and " + std::to_string(causes.size() - shownPerKind) + " more";
    }
    fileProblems.push_back(finding);
}

int checkDataFile(const std::string& path) {
    const std::string shownPath = shownDataPath(path);
    openDataFile(path);
    std::FILE* stream = openInWorkingDirectory(inputFileName);
    if (stream == nullptr) {
        std::printf("data file: %s\ncannot be opened: %s\n", printable(shownPath).c_str(),
                    std::strerror(ENOENT));
        return 1;
    }
    static LineReader reader;  // 64 KiB: not on the stack
    startLines(reader, stream);
    static char s1[lookedAtCapacity + 1];
    // The loader's loop (readSampleStream): blank lines are not counted, the 571st non-blank
    // line is the wrap line, and nothing after it is read.
    int row = -1;
    long long lineNumber = 0;
    long long firstRowLine = 0;
    long long lastRowLine = 0;
    long long wrapLine = 0;
    double wrap = 0;
    static double phases[sampleCount];
    static DataRows pageRows;
    while (readLine(s1, lookedAtCapacity, reader)) {
        ++lineNumber;
        if (s1[0] == '\0') continue;
        const std::string line = s1;
        if (row == sampleCount) {
            note(notRead, "line " + std::to_string(lineNumber) + ": " + quoted(line));
            if (found[notRead].count >= countedAfterWrap) break;
            continue;
        }
        ++row;
        double read[fieldCount];
        checkLine(lineNumber, line, read);
        if (row == sampleCount) {
            wrap = read[2];
            wrapLine = lineNumber;
            continue;  // the viewer stops here; the check goes on to count what it leaves
        }
        if (row == 0) firstRowLine = lineNumber;
        lastRowLine = lineNumber;
        phases[row] = read[2];
        keepRow(pageRows, row, lineNumber, read);
    }
    std::fclose(stream);
    dataFileDone();
    const int rows = row < sampleCount ? row + 1 : sampleCount;
    pageRows.wrap = wrap;
    pageRows.wrapLine = wrapLine;
    if (rows == sampleCount) notePageNumbers(pageRows);
    return report(shownPath, rows, firstRowLine, lastRowLine, wrapLine, wrap, phases) == 0 ? 0 : 1;
}
