// The viewer's start-up sequence, everything before the main loop: the viewer's main runs it and
// then GLUT's loop; orbit-viewer-render runs it and then its own.
#pragma once

// Sets the frame count, loads the frames, builds the scene geometry, opens the window (GLUT's
// initialisation takes its options from argc and argv), registers the callbacks and sets up the
// light, in that order, and returns. A failed load has printed its message and does not stop it.
void startViewer(int* argc, char** argv);
