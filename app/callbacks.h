// The three GLUT callbacks: the fixed drawing order, the projection and light, and the keys.
#pragma once

void display();
void reshape(int w, int h);
void keyboard(unsigned char key, int x, int y);
