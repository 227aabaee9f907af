// How a picture, figure or movie looks beyond what the viewer draws: the ground it is drawn on,
// the colours of what is light on the viewer's black, the weight of its lines, and the box that
// --crop keeps. The viewer's
// colour and clear-colour calls reach GL through the stand-ins here; its line widths and stipple
// are scaled by the stand-ins of render/figure.cpp with lineScale().
#pragma once

#include <GL/gl.h>

#include "render/options.h"

// Takes the ground and the size of what is made; before the viewer's start-up sets GL's state.
void setLook(Ground ground, int width, int height);

// The factor of line widths and dash lengths: the picture's share of the default 1024x768, taken
// on its shorter side, which holds the scene's six units in every orientation.
float lineScale();

// A dash pattern of GL's (factor times each bit of pattern) with its lengths times lineScale().
// Below a factor of one, the pattern's bits are taken every second, fourth or eighth one.
void scaleStipple(GLint& factor, GLushort& pattern);

// For a picture on no ground: the clear colour of the next frame, black or white, both with no
// alpha; what differs between the two frames is what lets the ground show through.
void clearTo(bool white);

// A rectangle of the picture in pixels (of a figure's page in points), from the bottom left.
struct Box {
    int left = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
};

// What --crop keeps of job's picture when its drawing covers left to right and bottom to top:
// that and the margin around it, within the picture; all of it when nothing is drawn.
Box cropBox(const RenderJob& job, float left, float bottom, float right, float top);
