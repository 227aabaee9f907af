// The floor the viewer is measured against: the viewer's window and GL set-up (display mode, size,
// position, full screen, lighting) with a display callback that only clears and swaps. Whatever
// this program costs on a machine, the viewer cannot cost less there.
#include <GL/glut.h>

#include <cstdlib>

#include "app/window_setup.h"  // the viewer's own, so the first frame meets the same GL state

constexpr unsigned char escapeKey = 27;

static void display() {
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glutSwapBuffers();
}

static void reshape(int w, int h) { glViewport(0, 0, w, h); }

static void keyboard(unsigned char key, int, int) {
    if (key == escapeKey) std::exit(0);
}

int main(int argc, char** argv) {
    openWindow(&argc, argv);
    glutReshapeFunc(reshape);
    glutDisplayFunc(display);
    glutKeyboardFunc(keyboard);
    setUpLighting();
    glutMainLoop();
    return 0;
}
