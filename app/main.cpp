// The viewer: its start-up sequence, then GLUT's main loop, which never returns.
#include <GL/glut.h>

#include "app/startup.h"

int main(int argc, char** argv) {
    startViewer(&argc, argv);
    glutMainLoop();
    return 0;
}
