// Selecting a view and stepping the current frame. View 4 follows the marker's azimuth.
#include "app/keyboard_control.h"

#include <GL/glut.h>  // glutPostRedisplay

#include "app/shared/numbers.h"
#include "app/shared/viewer_state.h"
#include "data/frame_table.h"

const ViewRotation viewRotations[4] = {
    {-60.0, -10.0, 0.0}, {0.0, 0.0, 0.0}, {-90.0, 0.0, 0.0}, {-90.0, 0.0, 0.0}};

static void aimFollowingView() {
    if (viewerState.viewNumber == 4) viewerState.viewRotZ = viewerState.azimuth * degreesPerRadian;
}

void selectView(int v) {
    if (v < 1 || v > 4) return;
    const ViewRotation& angles = viewRotations[v - 1];
    viewerState.viewNumber = v;
    viewerState.viewRotX = angles.x;
    viewerState.viewRotY = angles.y;
    viewerState.viewRotZ = angles.z;
    aimFollowingView();
    glutPostRedisplay();
}

static void showFrame(int f) {
    viewerState.frameIndex = f;
    viewerState.rateValue = frameRateValue[f];
    viewerState.radius = frameRadius[f];
    viewerState.azimuth = frameAzimuth[f];
    viewerState.height = frameHeight[f];
    aimFollowingView();
    glutPostRedisplay();
}

// Without a loaded table there is no frame to step to; the keys then do nothing.
void nextFrame() {
    if (!framesLoaded) return;
    const int f = viewerState.frameIndex;
    showFrame(f >= frameCount - 1 ? 0 : f + 1);
}

void previousFrame() {
    if (!framesLoaded) return;
    const int f = viewerState.frameIndex;
    showFrame(f == 0 ? frameCount - 1 : f - 1);
}
