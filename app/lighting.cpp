// Light 0 and the front material, set once after the window exists.
#include "app/lighting.h"

#include <GL/gl.h>

// Needs the current GL context that openWindow creates. It sets no light position: reshape does
// that each time it runs.
void setUpLighting() {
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
    // glColor drives ambient and diffuse only, so highlights keep the white specular set below.
    glColorMaterial(GL_FRONT, GL_AMBIENT_AND_DIFFUSE);
    glMaterialfv(GL_FRONT, GL_SPECULAR, materialSpecular);
    // 128 is the highest exponent GL accepts, giving the tightest highlight.
    glMateriali(GL_FRONT, GL_SHININESS, 128);
}
