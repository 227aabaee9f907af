// The three GLUT callbacks: the fixed drawing order, the projection and light, and the keys.
#pragma once

constexpr double orthoHalfExtent = 3.0;  // of the shorter window side, scene units
constexpr double orthoDepth = 3.0;       // near -3, far 3

void display();
void reshape(int w, int h);
void keyboard(unsigned char key, int x, int y);
