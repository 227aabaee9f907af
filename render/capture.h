// The render's hold on the viewer's start-up sequence, which it runs unchanged. It stands in for
// six GLUT entry points, which the viewer's code reaches through this executable first:
// glutInitDisplayMode adds an alpha channel for a movie's frames on the render's own Xvfb, so that
// the back buffer holds them as they are read; glutInit ends the data file's time limit, starts the
// window's and takes GLUT's and Xlib's errors into the render's own messages; glutCreateWindow
// makes a window of the chosen size at the screen's origin, that takes no input and whose closing
// fails the render; glutKeyboardFunc keeps the viewer's keys from GLUT, so that only the render
// presses them; glutSwapBuffers reads the finished frame from the back buffer in place of the real
// swap (Mesa's software rasteriser does not reliably keep the front buffer, and nobody looks at the
// window), and after a drawing that GL only records, or that only measures where a movie frame's
// moving parts land, neither reads nor swaps;
// glutFullScreen puts the window at the screen's origin at the chosen size, which on the render's
// own Xvfb (a screen of exactly that size) is the full screen, and on a display that is there
// anyway a window of that size instead of all of its screen. The render runs its own loop after
// the start-up, in place of GLUT's.
#pragma once

#include <string>

#include "render/moving_parts.h"

// The bytes of a captured pixel: RGB for a picture; for a movie BGRA, the order the back buffer
// holds them in, which GL reads without converting and ffmpeg turns into video fastest.
enum class PixelOrder { rgb, bgra };
constexpr int bytesPerPixel(PixelOrder order) { return order == PixelOrder::rgb ? 3 : 4; }

// The size of the window and of every captured frame, and its pixels' order.
void setCapture(int width, int height, PixelOrder order);

// Whether the display is the user's (DISPLAY given) rather than the render's own Xvfb, for the
// messages' advice.
void setDisplayGiven(bool given);

// Hands keys to the viewer's keyboard callback, as GLUT does for key presses, then has the frame
// drawn and returns its pixels: width x height in the chosen order, rows from the bottom. The frame
// stays as it is until the next capture but one. Fails with a one-line error when no frame of the
// chosen size is drawn in time, or when a frame read whole holds nothing but the ground.
const unsigned char* captureAfterKeys(const std::string& keys);

// For a movie's frames from the second on, whether only the part that changed is drawn and read
// (moving_parts.h); what the last captured frame's read covered.
void setPartialReads(bool partial);
const FrameParts& capturedParts();

// The same without reading the frame: afterwards the window has the chosen size, and the
// projection and light that its reshape set.
void showAfterKeys(const std::string& keys);

// Has the display callback draw the frame once more, for GL to record in feedback mode: its swap
// reads nothing and shows nothing (the back buffer holds only the clear). Fails as
// captureAfterKeys does.
void drawUnseen();
