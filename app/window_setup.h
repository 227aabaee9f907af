// The viewer's window and GL set-up, apart from its callbacks: shared with the benchmark's floor
// program, so that both start from the same window and GL state.
#pragma once

// GLUT's initialisation from the command line, then a double-buffered RGB window with a depth
// buffer, created at 500 x 500 at (100, 100), titled with the invocation path, depth test on,
// switched to full screen.
void openWindow(int* argc, char** argv);

// One positional light fixed to the viewer, with colour material so that glColor sets the lit
// colour: clear colour, depth test, light 0 and the front material, in that order.
void setUpLighting();
