// The frame table's arithmetic on the rows (data/frame_table.cpp), step by step as it is done
// there, kept beside the line each number came from; and the numbers of each frame that reach
// GL, held against what a page can hold.
#include "render/data/page_numbers.h"

#include <cmath>
#include <limits>
#include <map>
#include <utility>

#include "app/shared/numbers.h"       // twoPi, degreesPerRadian, tolerance
#include "app/shared/viewer_state.h"  // framesPerSector, sectorCount

constexpr int frameStride = 10;                      // every tenth sample row is a frame
constexpr double sectorAngle = twoPi / sectorCount;  // radians, as the frame table turns a sector
constexpr int lastRow = sampleCount - 1;

// ---- The rows -------------------------------------------------------------------------------

void keepRow(DataRows& rows, int row, long long line, const double fields[4]) {
    rows.radius[row] = fields[1];
    rows.phase[row] = fields[2];
    rows.height[row] = fields[3];
    rows.line[row] = line;
}

bool readDataRows(std::FILE* stream, DataRows& rows) {
    static LineReader reader;  // 64 KiB: not on the stack
    startLines(reader, stream);
    static char s1[lineCapacity + 1];
    int row = -1;
    long long line = 0;
    while (row < sampleCount && readLine(s1, lineCapacity, reader)) {
        ++line;
        if (s1[0] == '\0') continue;  // blank lines are not counted
        ++row;
        double fields[4];
        char* rest = s1;
        for (double& field : fields) rest = parseField(field, rest);
        if (row < sampleCount) {
            keepRow(rows, row, line, fields);
        } else {
            rows.wrap = fields[2];
            rows.wrapLine = line;
        }
    }
    return row >= lastRow;
}

// ---- Words ----------------------------------------------------------------------------------

static std::string number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.9g", value);
    return text;
}

static bool showable(double value) { return std::fabs(value) < pageLimit; }  // false for NaN

std::string pageLimitReason() {
    return "it holds GL's floats only up to " + number(std::numeric_limits<float>::max()) +
           " and no number that is not finite";
}

// ---- The frame table, as it is made ---------------------------------------------------------

struct Table {
    double height[sampleCount];  // less the drift between the first row's and the last's
    double angle[sampleCount];   // radians: the phase scaled so that the last row's is a sector
    int ringFrom = 0;            // the row of the ring's height that is farther from 0
    double ring = 0;             // the orbit ring's height
};

static void makeTable(const DataRows& rows, Table& t) {
    const double slope = (rows.height[lastRow] - rows.height[0]) / lastRow;
    for (int i = 0; i < sampleCount; ++i) t.height[i] = rows.height[i] - i * slope;
    int highest = lastRow;
    int lowest = 0;
    for (int i = 1; i < sampleCount; ++i) {
        if (t.height[i] - t.height[highest] >= tolerance) {
            highest = i;
        } else if (t.height[i] - t.height[lowest] <= -tolerance) {
            lowest = i;
        }
    }
    t.ring = (t.height[highest] + t.height[lowest]) / 2;
    const bool highFarther = !(std::fabs(t.height[lowest]) > std::fabs(t.height[highest]));
    t.ringFrom = highFarther ? highest : lowest;
    const double last = rows.phase[lastRow];
    double factor = last != 0.0 ? sectorAngle / last : 0.0;
    if (!std::isfinite(factor)) factor = 0.0;
    for (int i = 0; i < sampleCount; ++i) {
        const double angle = rows.phase[i] * factor;
        t.angle[i] = std::isfinite(angle) ? angle : 0.0;
    }
}

// Frame f's azimuth: its row's angle and one sector for each sector before it, within a turn.
static double azimuthOf(const Table& t, int f) {
    double azimuth = t.angle[frameStride * (f % framesPerSector)];
    for (int k = 0; k < f / framesPerSector; ++k) {
        azimuth += sectorAngle;
        if (azimuth - twoPi >= tolerance) azimuth -= twoPi;
    }
    return azimuth;
}

// ---- Each frame's numbers -------------------------------------------------------------------

static std::string lineOf(long long line) { return "line " + std::to_string(line); }

static std::string twoLines(long long a, long long b) {
    return "lines " + std::to_string(a) + " and " + std::to_string(b);
}

// A cause by the first line it names and what it is: the first frame found of it says it.
using Causes = std::map<std::pair<long long, std::string>, std::string>;

static void add(Causes& causes, long long line, const std::string& kind, const std::string& text) {
    causes.emplace(std::make_pair(line, kind), text);
}

// The causes found in frame f.
static void frameCauses(const DataRows& rows, const Table& t, int f, Causes& causes) {
    const int s = frameStride * (f % framesPerSector);
    const std::string frame = "frame " + std::to_string(f) + "'s";
    if (!showable(rows.radius[s])) {
        add(causes, rows.line[s], "radius",
            lineOf(rows.line[s]) + " holds the radius " + number(rows.radius[s]));
    }
    if (!showable(rows.height[s])) {
        add(causes, rows.line[s], "height",
            lineOf(rows.line[s]) + " holds the height " + number(rows.height[s]));
    } else if (!showable(t.height[s])) {
        add(causes, rows.line[0], "drift",
            twoLines(rows.line[0], rows.line[lastRow]) + " hold the heights " +
                number(rows.height[0]) + " and " + number(rows.height[lastRow]) +
                ", whose drift, taken out of every row, leaves " + lineOf(rows.line[s]) + "'s at " +
                number(t.height[s]));
    }
    const double turn = azimuthOf(t, f) * degreesPerRadian;
    if (!showable(turn)) {
        add(causes, rows.line[s], "turn",
            twoLines(rows.line[s], rows.line[lastRow]) + " hold the phases " +
                number(rows.phase[s]) + " and " + number(rows.phase[lastRow]) +
                " (the last row's, by which every phase is scaled), turning " + frame +
                " marker by " + number(turn) + " degrees");
    }
    // The arrow's numbers are finite wherever the phase's step is: the frame table scales the
    // steps so that the largest is 2.5 long.
    const bool acrossWrap = s == 0;
    const double step =
        acrossWrap ? rows.wrap - rows.phase[lastRow] : rows.phase[s] - rows.phase[s - 1];
    if (!std::isfinite(step)) {
        const int before = acrossWrap ? lastRow : s - 1;
        const long long after = acrossWrap ? rows.wrapLine : rows.line[s];
        const std::string whose = ", whose step, " + frame + " arrow, is " + number(step);
        if (after == 0) {
            add(causes, rows.line[before], "step",
                lineOf(rows.line[before]) + " holds the phase " + number(rows.phase[before]) +
                    " and no wrap line follows it" + whose);
        } else {
            add(causes, rows.line[before], "step",
                twoLines(rows.line[before], after) + " hold the phases " +
                    number(rows.phase[before]) + " and " +
                    number(acrossWrap ? rows.wrap : rows.phase[s]) + whose);
        }
    }
}

std::vector<std::string> unshowableNumbers(const DataRows& rows, int first, int last) {
    static Table t;
    makeTable(rows, t);
    Causes causes;
    if (first <= last && !std::isfinite(t.ring)) {
        const long long line = rows.line[t.ringFrom];
        add(causes, line, "ring",
            lineOf(line) + " holds the height " + number(rows.height[t.ringFrom]) +
                ", putting the orbit ring at " + number(t.ring));
    }
    for (int f = first; f <= last; ++f) frameCauses(rows, t, f, causes);
    std::vector<std::string> texts;
    for (const auto& cause : causes) texts.push_back(cause.second);
    return texts;
}

std::vector<std::string> unshowableNumbers(const DataRows& rows) {
    return unshowableNumbers(rows, 0, framesPerSector * sectorCount - 1);
}
