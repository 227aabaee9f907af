// The table's rows come from the loaded frame table, each frame's sample row from the table's
// own rule (frameSampleRow), and its arrow from the scene's (arrowTip); nothing is worked out
// again here. Numbers are written by std::to_chars: the shortest text that reads back as the
// same double, with a point whatever the locale.
#include "render/data/frame_rows.h"

#include <charconv>

#include "app/shared/numbers.h"  // degreesPerRadian
#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "scene/marker_arrow.h"  // arrowTip

const char frameTableHeader[] =
    "frame,sector,line,radius,azimuth_degrees,height,phase_step,arrow_length\n";

// ---- Lines --------------------------------------------------------------------------------------

int numberSampleLines(std::FILE* stream, long long lineOfRow[sampleCount]) {
    static LineReader reader;  // 64 KiB: not on the stack
    startLines(reader, stream);
    char text[lineCapacity + 1];
    long long line = 0;
    int rows = 0;
    while (rows < sampleCount && readLine(text, lineCapacity, reader)) {
        ++line;
        if (text[0] != '\0') lineOfRow[rows++] = line;  // blank lines are no rows
    }
    return rows;
}

// ---- Rows ---------------------------------------------------------------------------------------

static void append(std::string& row, double value) {
    char text[32];  // the longest shortest form of a double is 24 characters
    const auto written = std::to_chars(text, text + sizeof text, value);
    row.append(text, written.ptr);
}

std::string frameTableCsv(const long long lineOfRow[sampleCount]) {
    std::string table = frameTableHeader;
    for (int f = 0; f < frameCount; ++f) {
        table += std::to_string(f) + "," + std::to_string(f / framesPerSector) + "," +
                 std::to_string(lineOfRow[frameSampleRow(f)]);
        for (const double value :
             {frameRadius[f], frameAzimuth[f] * degreesPerRadian, frameHeight[f], frameRateValue[f],
              arrowTip(frameRateValue[f])}) {
            table += ',';
            append(table, value);
        }
        table += '\n';
    }
    return table;
}
