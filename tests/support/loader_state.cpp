// Putting the loader's globals back between tests.
#include "tests/support/loader_state.h"

#include "app/shared/viewer_state.h"
#include "data/column_storage.h"
#include "data/frame_table.h"
#include "data/sample_file.h"

double** const* loaderColumns() {
    static double** const columns[loaderColumnCount] = {
        &sampleRadius, &samplePhase,  &sampleDifference, &sampleHeight,
        &frameRadius,  &frameAzimuth, &frameRateValue,   &frameHeight};
    return columns;
}

void releaseLoaderColumns() {
    for (int i = 0; i < loaderColumnCount; ++i) {
        releaseColumn(*loaderColumns()[i]);
        *loaderColumns()[i] = nullptr;
    }
}

void resetLoaderState() {
    releaseLoaderColumns();
    viewerState = ViewerState{};
    wrapPhase = 0.0;
    frameCount = framesPerSector * sectorCount;
    framesLoaded = false;
}
