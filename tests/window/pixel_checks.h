// Reading the viewer's colours back from the screen: one test per drawn colour, as the viewer's
// light makes it read (white and grey as in view 1), centroids and neighbourhood searches.
#pragma once

#include "kit/screen.h"
#include "scene_projection.h"

using PixelClass = bool (*)(Rgb);

bool isBackground(Rgb c);
bool isMarkerRed(Rgb c);   // the marker sphere (1, 0, 0), its white highlight left out
bool isArrowBlue(Rgb c);   // the rate arrow (0, 0, 1)
bool isAxisWhite(Rgb c);   // the axes (1, 1, 1), in view 1
bool isRingBlue(Rgb c);    // the orbit ring (0.3, 0.3, 1)
bool isCurveBlue(Rgb c);   // direction arrows, rotation arc and the B strokes (0.5, 0.5, 1)
bool isOmegaBlue(Rgb c);   // the omega (0.7, 0.7, 1)
bool isLetterGrey(Rgb c);  // the X, Y and Z letters (0.7, 0.7, 0.7), in view 1

struct Centroid {
    int count = 0;  // pixels of the class; x and y mean nothing when it is 0
    double x = 0.0;
    double y = 0.0;
};

Centroid centroidOf(const ScreenImage& image, PixelClass is);

int countOf(const ScreenImage& image, PixelClass is);

// Whether a pixel of the class lies within `radius` pixels (a square) of the point.
bool foundNear(const ScreenImage& image, ScreenPoint p, int radius, PixelClass is);

// The share of `steps` + 1 points spread evenly from a to b that have a pixel of the class
// within `radius`: near 1 for a solid line, near one half for an evenly dashed one.
double shareCovered(const ScreenImage& image, ScreenPoint a, ScreenPoint b, int steps, int radius,
                    PixelClass is);
