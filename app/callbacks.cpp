// Display, reshape and keyboard callbacks. Reshape always leaves the modelview matrix selected,
// which the display callback relies on.
#include "app/callbacks.h"

#include <GL/glut.h>

#include <cstdlib>

#include "app/keyboard_control.h"
#include "app/shared/numbers.h"
#include "app/shared/viewer_state.h"
#include "scene/axes_labels.h"
#include "scene/marker_arrow.h"
#include "scene/reference_curves.h"

constexpr unsigned char escapeKey = 27;

void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glPushMatrix();
    const ViewerState& s = viewerState;
    if (!isNearZero(s.viewRotX)) glRotatef(static_cast<float>(s.viewRotX), 1.0f, 0.0f, 0.0f);
    if (!isNearZero(s.viewRotY)) glRotatef(static_cast<float>(s.viewRotY), 0.0f, 1.0f, 0.0f);
    if (!isNearZero(s.viewRotZ)) glRotatef(static_cast<float>(s.viewRotZ), 0.0f, 0.0f, -1.0f);
    drawAxes();
    drawReferenceCurves();
    drawLabels();
    drawRateArrow(s.rateValue);
    drawMarker();
    glPopMatrix();
    glutSwapBuffers();
}

void reshape(int w, int h) {
    // Placed below while the modelview matrix is the identity: the light stays with the viewer.
    GLfloat lightPos[4] = {-50.0f, 50.0f, 100.0f, 1.0f};
    if (h == 0) h = 1;
    if (w == 0) w = 1;
    glViewport(0, 0, w, h);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    const double e = orthoHalfExtent;
    if (w <= h) {
        glOrtho(-e, e, -e * h / w, e * h / w, -orthoDepth, orthoDepth);
    } else {
        glOrtho(-e * w / h, e * w / h, -e, e, -orthoDepth, orthoDepth);
    }
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glLightfv(GL_LIGHT0, GL_POSITION, lightPos);
}

void keyboard(unsigned char key, int, int) {
    switch (key) {
    case escapeKey: std::exit(0);
    case '1':
    case '2':
    case '3':
    case '4': selectView(key - '0'); break;
    case 'Y':
    case 'y': nextFrame(); break;
    case 'N':
    case 'n': previousFrame(); break;
    default: break;  // not ours: nothing changed, so no redisplay
    }
}
