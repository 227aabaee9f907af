// The start-up sequence: data, scene geometry, window, GL state, callbacks; the main loop is the
// caller's.
#include "app/startup.h"

#include <GL/glut.h>

#include <cstdio>

#include "app/callbacks.h"
#include "app/shared/viewer_state.h"
#include "app/window_setup.h"
#include "data/frame_table.h"
#include "scene/axes_labels.h"
#include "scene/marker_arrow.h"
#include "scene/reference_curves.h"

void startViewer(int* argc, char** argv) {
    frameCount = framesPerSector * sectorCount;
    // A failed load has printed its message; the scene still opens, with the frame keys idle.
    framesLoaded = loadFrames() == loadOk;
    std::fflush(stdout);  // its message is out before the window opens, even into a pipe
    buildReferenceCurves();
    buildArrowMesh();
    placeLabels();

    openWindow(argc, argv);
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    setUpLighting();
}
