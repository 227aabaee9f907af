// Turning the 570 samples into the 513-frame table: detrended heights, the ring height, phase
// increments and the arrow scale, then nine copies of every tenth sample turned by one sector.
#include "data/frame_table.h"

#include <cmath>
#include <cstdio>

#include "app/shared/numbers.h"
#include "app/shared/viewer_state.h"
#include "data/column_storage.h"
#include "data/sample_file.h"

constexpr int frameStride = 10;                      // every tenth sample row is a frame
constexpr double sectorAngle = twoPi / sectorCount;  // radians per sector, 40 degrees
constexpr double fullScaleLength = 2.5;              // arrow length of the largest increment
constexpr int lastRow = sampleCount - 1;

double* sampleDifference = nullptr;
double* frameRadius = nullptr;
double* frameAzimuth = nullptr;
double* frameRateValue = nullptr;
double* frameHeight = nullptr;

// ---- Storage --------------------------------------------------------------------------------

double** const frameTableColumns[frameTableColumnCount] = {
    &sampleRadius, &samplePhase,  &sampleDifference, &sampleHeight,
    &frameRadius,  &frameAzimuth, &frameRateValue,   &frameHeight};
constexpr int sampleColumns = 4;  // the first four hold sampleCount rows, the rest frameCount

void releaseFrames() {
    for (double** column : frameTableColumns) {
        releaseColumn(*column);
        *column = nullptr;
    }
}

static bool obtainColumns() {
    bool complete = true;
    int index = 0;
    for (double** column : frameTableColumns) {
        *column = obtainColumn(index++ < sampleColumns ? sampleCount : frameCount);
        complete = complete && *column != nullptr;
    }
    if (complete) return true;
    releaseFrames();
    return false;
}

// ---- Samples --------------------------------------------------------------------------------

// Removes the linear drift between the first and the last height.
static void detrendHeights() {
    double slope = (sampleHeight[lastRow] - sampleHeight[0]) / lastRow;
    for (int i = 0; i < sampleCount; ++i) sampleHeight[i] -= i * slope;
}

// Middle of the detrended height range; changes smaller than the tolerance are not counted.
static double middleHeight() {
    double zMin = sampleHeight[0];
    double zMax = sampleHeight[lastRow];
    for (int i = 1; i < sampleCount; ++i) {
        if (sampleHeight[i] - zMax >= tolerance) {
            zMax = sampleHeight[i];
        } else if (sampleHeight[i] - zMin <= -tolerance) {
            zMin = sampleHeight[i];
        }
    }
    return (zMax + zMin) / 2;
}

// Phase increments, the first one across the wrap; returns the largest magnitude.
static double takeDifferences() {
    sampleDifference[0] = wrapPhase - samplePhase[lastRow];
    for (int i = 1; i < sampleCount; ++i) sampleDifference[i] = samplePhase[i] - samplePhase[i - 1];
    double largest = 0.0;
    for (int i = 0; i < sampleCount; ++i) {
        double magnitude = std::fabs(sampleDifference[i]);
        if (largest - magnitude <= -tolerance) largest = magnitude;
    }
    return largest;
}

// Scales the phase so that the last row lies at one sector angle. A last phase of 0 has no
// such scale; the phases then all map to 0. So does a phase whose angle is too large for a
// double (a tiny last phase beside huge ones): the marker must get a finite azimuth.
static void phaseToAngle() {
    double factor = samplePhase[lastRow] != 0.0 ? sectorAngle / samplePhase[lastRow] : 0.0;
    if (!std::isfinite(factor)) factor = 0.0;
    for (int i = 0; i < sampleCount; ++i) {
        const double angle = samplePhase[i] * factor;
        samplePhase[i] = std::isfinite(angle) ? angle : 0.0;
    }
}

// ---- Frames ---------------------------------------------------------------------------------

int frameSampleRow(int frame) { return frameStride * (frame % framesPerSector); }

static void fillSectors() {
    for (int t = 0; t < framesPerSector; ++t) {
        int s = frameSampleRow(t);
        frameRateValue[t] = sampleDifference[s];
        frameRadius[t] = sampleRadius[s];
        frameAzimuth[t] = samplePhase[s];
        frameHeight[t] = sampleHeight[s];
    }
    for (int f = framesPerSector; f < frameCount; ++f) {
        int g = f - framesPerSector;
        frameAzimuth[f] = frameAzimuth[g] + sectorAngle;
        if (frameAzimuth[f] - twoPi >= tolerance) frameAzimuth[f] -= twoPi;
        frameRadius[f] = frameRadius[g];
        frameRateValue[f] = frameRateValue[g];
        frameHeight[f] = frameHeight[g];
    }
}

int loadFrames() {
    if (!obtainColumns()) {
        std::printf("!!!  memory allocation problem !!! \n");
        return loadNoStorage;
    }
    int rowsFilled = 0;
    if (readSampleFile(rowsFilled) != 0) return loadMissingFile;
    if (rowsFilled < sampleCount) {
        std::printf("!!!  input file has %d of %d sample rows !!! \n", rowsFilled, sampleCount);
        return loadShortFile;
    }

    detrendHeights();
    viewerState.ringHeight = middleHeight();
    double largest = takeDifferences();
    // No increment reaches the tolerance: no arrow can be drawn, and none is scaled.
    viewerState.arrowScale = largest != 0.0 ? fullScaleLength / largest : 0.0;

    viewerState.azimuth = 0.0;
    viewerState.rateValue = sampleDifference[0];
    viewerState.radius = 1.0;
    viewerState.height = 0.0;
    viewerState.frameIndex = 0;

    phaseToAngle();
    fillSectors();
    return loadOk;
}
