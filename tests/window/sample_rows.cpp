// Frame rules written out for the test: detrend the height along the rows, scale the phase so the
// last row lies at one sector (40 degrees), turn sector k by k sectors; the arrow maps the largest
// phase difference to 2.5 units.
#include "sample_rows.h"

#include <cmath>
#include <cstdlib>
#include <fstream>

constexpr double twoPi = 6.283185307179586;
constexpr int sectors = 9;
constexpr int framesPerSector = 57;
constexpr int rowsPerFrame = 10;
constexpr double tolerance = 1e-6;  // of every comparison of doubles in the viewer
constexpr double fullScaleLength = 2.5;

bool readSampleRows(const std::string& path, SampleRows* rows) {
    std::ifstream in(path);
    std::string line;
    int row = 0;
    while (std::getline(in, line)) {
        // Blank lines are passed over without advancing the row count, so they do not shift the
        // samples.
        if (line.empty()) continue;
        double field[4] = {0, 0, 0, 0};
        const char* text = line.c_str();
        for (double& f : field) {
            char* end = nullptr;
            f = std::strtod(text, &end);
            // strtod stops at the comma, which is stepped over. On a line that ends early, text
            // stays at its end and the remaining fields read as 0.
            text = *end == ',' ? end + 1 : end;
        }
        // With 570 samples stored, the next non-empty line gives only its phase and ends the
        // reading. A file that ends sooner returns false with the vectors partly filled.
        if (row == sampleRows) {
            rows->wrapPhase = field[2];
            return true;
        }
        rows->radius.push_back(field[1]);
        rows->phase.push_back(field[2]);
        rows->height.push_back(field[3]);
        ++row;
    }
    return false;
}

static double detrendedHeight(const SampleRows& rows, int row) {
    // 570 rows have 569 steps between them, so the last row comes down to the height of row 0.
    const double slope = (rows.height[sampleRows - 1] - rows.height[0]) / (sampleRows - 1);
    return rows.height[row] - row * slope;
}

WorldPoint framePosition(const SampleRows& rows, int frame) {
    const double sectorAngle = twoPi / sectors;
    const int sector = frame / framesPerSector;
    // Frame 60, for example, is sector 1 and row 30.
    const int row = rowsPerFrame * (frame % framesPerSector);
    double azimuth = rows.phase[row] * sectorAngle / rows.phase[sampleRows - 1];
    for (int k = 0; k < sector; ++k) {
        azimuth += sectorAngle;
        if (azimuth - twoPi >= tolerance) azimuth -= twoPi;
    }
    const double r = rows.radius[row];
    return {r * std::cos(azimuth), r * std::sin(azimuth), detrendedHeight(rows, row)};
}

double ringHeight(const SampleRows& rows) {
    // Both ends detrend to the same height apart from rounding, so either can start the search; an
    // extreme moves only when beaten by at least the tolerance.
    double zMin = detrendedHeight(rows, 0);
    double zMax = detrendedHeight(rows, sampleRows - 1);
    for (int i = 1; i < sampleRows; ++i) {
        const double z = detrendedHeight(rows, i);
        if (z - zMax >= tolerance) {
            zMax = z;
        } else if (z - zMin <= -tolerance) {
            zMin = z;
        }
    }
    return (zMax + zMin) / 2.0;
}

double startRateArrowLength(const SampleRows& rows) {
    // Row 0 has no row before it, so its difference is taken across the wrap. Its sign is kept and
    // gives the returned length its direction.
    const double first = rows.wrapPhase - rows.phase[sampleRows - 1];
    double largest = 0.0;
    for (int i = 0; i < sampleRows; ++i) {
        const double d = std::fabs(i == 0 ? first : rows.phase[i] - rows.phase[i - 1]);
        if (largest - d <= -tolerance) largest = d;
    }
    // A first difference of 0.02 with a largest of 0.05 gives 0.02 * 2.5 / 0.05 = 1.0.
    return first * fullScaleLength / largest;
}
