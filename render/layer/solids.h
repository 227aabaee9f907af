// GLUT's solid sphere and cone, drawn by the render as the library draws them: the same vertices
// and normals, computed in single precision in the same order, handed to GL as the same vertex
// arrays and triangle strips, so that GL lights, rasterises and records them alike. What the
// library does for a size it cannot draw (no slices, too few stacks) is done too: nothing.
#pragma once

#include <GL/gl.h>

void drawSolidSphere(double radius, GLint slices, GLint stacks);
void drawSolidCone(double base, double height, GLint slices, GLint stacks);
