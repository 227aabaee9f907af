// The render's hold on the viewer's start-up sequence, which it runs unchanged. It stands in for
// four GLUT entry points, which the viewer's code reaches through this executable first:
// glutInit ends the data file's time limit and starts the window's; glutMainLoop runs the render
// instead of waiting for keys; glutSwapBuffers reads the finished frame from the back buffer before
// the real swap (Mesa's software rasteriser does not reliably keep the front buffer);
// glutFullScreen puts the window at the screen's origin at the chosen size, which on the render's
// own Xvfb (a screen of exactly that size) is the full screen, and on a display that is there
// anyway a window of that size instead of all of its screen.
#pragma once

#include <string>

// The size of the window and of every captured frame.
void setCaptureSize(int width, int height);

// What glutMainLoop runs once the viewer's start-up has reached it; the viewer's main returns
// when it does.
void setRenderLoop(void (*run)());

// Hands keys to the viewer's keyboard callback, as GLUT does for key presses, then has the frame
// drawn and returns its pixels: width x height RGB, rows from the bottom. Fails with a one-line
// error when no frame of the chosen size is drawn in time.
const unsigned char* captureAfterKeys(const std::string& keys);
