// Putting the loader's globals back between tests.
#include "tests/support/loader_state.h"

#include "app/shared/viewer_state.h"
#include "data/frame_table.h"
#include "data/sample_file.h"

void resetLoaderState() {
    releaseFrames();
    viewerState = ViewerState{};
    wrapPhase = 0.0;
    frameCount = framesPerSector * sectorCount;
    framesLoaded = false;
}
