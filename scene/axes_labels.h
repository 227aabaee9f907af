// The fixed drawings of the scene: the three axes, solid positive and dashed negative halves,
// and the letter labels as line strokes, moved to their places once at start-up.
#pragma once

#include "app/shared/numbers.h"

// Per axis: negative end, positive end, and the two barb ends of its arrowhead.
struct Axis {
    Vec3 negativeEnd;
    Vec3 positiveEnd;
    Vec3 barb1;
    Vec3 barb2;
};
extern const Axis axes[3];

// Label strokes, built in the plane y = 0 (x to the right, z up) and then placed.
constexpr int omegaPoints = 13;
constexpr int letterPoints = 12;
constexpr int bPoints = 11;
constexpr int subscriptPoints = 6;
extern Vec3 omegaStroke[omegaPoints];
extern Vec3 letterStrokes[letterPoints];  // X: L0-L3, Y: L4-L7, Z: L8-L11
extern Vec3 bStroke[bPoints];
extern Vec3 bCopy[bPoints];  // the B beside the z axis
extern Vec3 subscriptStroke[subscriptPoints];

// Moves the strokes to their places; run once, since every run moves them again.
void placeLabels();
void drawAxes();
void drawLabels();
