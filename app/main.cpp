// The viewer's start-up sequence: data, scene geometry, window, GL state, callbacks, main loop.
#include <GL/glut.h>

#include <cstdio>

#include "app/callbacks.h"
#include "app/viewer_state.h"
#include "data/frame_table.h"
#include "scene/axes_labels.h"
#include "scene/marker_arrow.h"
#include "scene/reference_curves.h"

// One positional light fixed to the viewer; colour material lets glColor set the lit colour.
static void setUpLighting() {
    const GLfloat ambient[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const GLfloat diffuse[4] = {0.7f, 0.7f, 0.7f, 1.0f};
    const GLfloat specular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const GLfloat materialSpecular[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    glEnable(GL_DEPTH_TEST);
    glEnable(GL_LIGHTING);
    glLightfv(GL_LIGHT0, GL_AMBIENT, ambient);
    glLightfv(GL_LIGHT0, GL_DIFFUSE, diffuse);
    glLightfv(GL_LIGHT0, GL_SPECULAR, specular);
    glEnable(GL_LIGHT0);
    glEnable(GL_COLOR_MATERIAL);
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
    glMateriali(GL_FRONT, GL_SHININESS, 128);
}

int main(int argc, char** argv) {
    frameCount = framesPerSector * sectorCount;
    // A failed load has printed its message; the scene still opens, with the frame keys idle.
    framesLoaded = loadFrames() == loadOk;
    std::fflush(stdout);  // its message is out before the window opens, even into a pipe
    buildReferenceCurves();
    buildArrowMesh();
    placeLabels();

    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutInitWindowSize(500, 500);
    glutInitWindowPosition(100, 100);
    glutCreateWindow(argv[0]);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glEnable(GL_DEPTH_TEST);
    glutFullScreen();
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    setUpLighting();
    glutMainLoop();
    return 0;
}
