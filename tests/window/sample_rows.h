// The sample file read the simple way (its rows are "index,radius,phase,height"), and the few
// values the window tests expect to see drawn, worked out from it independently of the viewer.
#pragma once

#include <string>
#include <vector>

#include "scene_projection.h"

constexpr int sampleRows = 570;

struct SampleRows {
    std::vector<double> radius;
    std::vector<double> phase;
    std::vector<double> height;
    double wrapPhase = 0.0;  // phase of the row after the last sample row
};

// False when the file does not hold 570 sample rows and the closing row.
bool readSampleRows(const std::string& path, SampleRows* rows);

// The marker's place in frame f of the table (nine sectors of 57 frames, every tenth row).
WorldPoint framePosition(const SampleRows& rows, int frame);

// The orbit ring's height: the middle of the detrended height range.
double ringHeight(const SampleRows& rows);

// The rate arrow's scaled length at start-up (the first phase difference).
double startRateArrowLength(const SampleRows& rows);
