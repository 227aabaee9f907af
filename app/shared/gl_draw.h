// The two drawing helpers the scene's parts share: a line segment and a primitive through a
// list of points. Header-only, on GL alone; the scene and the tests' expectations use them.
#pragma once

#include <GL/gl.h>  // glBegin, glVertex3dv, glEnd

#include "app/shared/numbers.h"

// One GL_LINES segment from a to b; a stipple pattern therefore starts at a.
inline void drawLine(const Vec3& a, const Vec3& b) {
    glBegin(GL_LINES);
    glVertex3dv(&a.x);
    glVertex3dv(&b.x);
    glEnd();
}

// One primitive of the given mode through count points, in order.
inline void drawPoints(GLenum mode, const Vec3* points, int count) {
    glBegin(mode);
    for (int i = 0; i < count; ++i) glVertex3dv(&points[i].x);
    glEnd();
}
