// The table is made whole in memory (513 short rows), then written to the unnamed output file
// through checked writes and named, as every other output is (output.h).
#include "render/outputs/table.h"

#include "app/shared/viewer_state.h"  // frameCount
#include "data/frame_table.h"
#include "render/data/data_file.h"
#include "render/data/frame_rows.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"
#include "render/guard/output.h"

void writeTableFile(const std::string& dataPath, const std::string& tablePath, bool force) {
    Output output;
    prepareTheOutput(tablePath, force, output);
    setActivity("loading the data file");
    openDataFile(dataPath);
    static long long lineOfRow[sampleCount];
    numberDataLines(lineOfRow);
    frameCount = framesPerSector * sectorCount;
    const int loaded = loadFrames();
    std::fflush(stdout);  // the loader's message, before the failure that follows it
    dataFileDone();
    if (loaded != loadOk) fail("no frame table: " + dataFileFailure());

    setActivity("writing the frame table");
    const std::string table = frameTableCsv(lineOfRow);
    const int error = writeAll(output.fd, table.data(), table.size());
    if (error != 0) failWriting(output, error);
    placeOutput(output);
    renderFinished();
}
