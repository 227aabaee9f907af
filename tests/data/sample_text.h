// Writing sample files for the loader tests: the values of each row, the text of each line, and
// the loader run with its output captured. Values are written with 17 significant digits, so
// each reads back as exactly the double the test holds.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "data/frame_table.h"
#include "data/sample_file.h"
#include "tests/support/captured_output.h"

// What a file holds: sampleCount rows of radius, phase and height, and the line after them.
struct SampleRows {
    std::vector<double> radius = std::vector<double>(sampleCount);
    std::vector<double> phase = std::vector<double>(sampleCount);
    std::vector<double> height = std::vector<double>(sampleCount);
    bool hasWrapLine = true;
    double wrapPhase = 0.0;
};

inline std::string formatted(double value) {
    char text[40];
    std::snprintf(text, sizeof text, "%.17g", value);
    return text;
}

// One line per sample row, "<row + 1>,<radius>,<phase>,<height>", then the wrap line.
inline std::vector<std::string> sampleLines(const SampleRows& rows) {
    std::vector<std::string> lines;
    for (int i = 0; i < sampleCount; ++i) {
        lines.push_back(std::to_string(i + 1) + "," + formatted(rows.radius[i]) + "," +
                        formatted(rows.phase[i]) + "," + formatted(rows.height[i]));
    }
    if (rows.hasWrapLine) lines.push_back("571,0," + formatted(rows.wrapPhase) + ",0");
    return lines;
}

inline std::string joined(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string text;
    for (const std::string& line : lines) text += line + lineEnd;
    return text;
}

inline std::string sampleText(const SampleRows& rows) { return joined(sampleLines(rows), "\n"); }

// Rows with distinct, irregular values: radius 1 + i / 1000, a phase rising unevenly from 0 to
// about 5.69, a height that ends where it starts (so detrending leaves it unchanged), and a
// wrapPhase one further step on.
inline SampleRows irregularRows() {
    SampleRows rows;
    for (int i = 0; i < sampleCount; ++i) {
        rows.radius[i] = 1.0 + i / 1000.0;
        rows.phase[i] = 0.01 * i + 0.003 * ((i * 7) % 11) / 11.0;
        rows.height[i] = 0.25 + 0.001 * ((i * 7) % 13);
    }
    rows.height[sampleCount - 1] = rows.height[0];
    rows.wrapPhase = rows.phase[sampleCount - 1] + 0.0125;
    return rows;
}

struct LoadResult {
    int status;
    std::string output;
};

inline LoadResult loadCapturingOutput() {
    LoadResult result{};
    result.output = standardOutputOf([&] { result.status = loadFrames(); });
    return result;
}
