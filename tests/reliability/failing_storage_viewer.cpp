// The viewer on column storage that fails one request, for the tests of storage exhaustion only:
// VIEWER_TEST_FAILING_REQUEST names the request (1 to 8). When it exits, the file named by
// VIEWER_TEST_STORAGE_REPORT receives the requests made, the columns still held and the viewer
// state's current-frame fields. The viewer itself has neither this storage nor these variables.
#include <GL/glut.h>

#include <cstdio>
#include <cstdlib>

#include "app/shared/viewer_state.h"
#include "app/startup.h"
#include "tests/support/test_storage.h"

static void writeStorageReport() {
    const char* path = std::getenv("VIEWER_TEST_STORAGE_REPORT");
    std::FILE* report = path != nullptr ? std::fopen(path, "w") : nullptr;
    if (report == nullptr) return;
    const ViewerState& s = viewerState;
    std::fprintf(report, "requests %d\nheld %d\nforeign %d\nframesLoaded %d\n",
                 testStorage::requests(), testStorage::outstanding(),
                 testStorage::foreignReleases(), framesLoaded ? 1 : 0);
    std::fprintf(report,
                 "frameIndex %d\nrateValue %.17g\nradius %.17g\nazimuth %.17g\nheight %.17g\n"
                 "arrowScale %.17g\nringHeight %.17g\n",
                 s.frameIndex, s.rateValue, s.radius, s.azimuth, s.height, s.arrowScale,
                 s.ringHeight);
    std::fclose(report);
}

int main(int argc, char** argv) {
    const char* request = std::getenv("VIEWER_TEST_FAILING_REQUEST");
    testStorage::reset(request != nullptr ? std::atoi(request) : 0);
    // Registered after the storage's own state was built, so it runs before that is torn down.
    std::atexit(writeStorageReport);
    startViewer(&argc, argv);  // then the main loop, as the viewer's main does
    glutMainLoop();
    return 0;
}
