// The thin blue curves of the scene: the orbit ring at the data's mid height with two direction
// arrows, and the rotation arc with its arrowhead around the top of the z axis.
#pragma once

#include "app/shared/numbers.h"

constexpr int ringPoints = 100;  // points of the ring; also the arc's angular step 2*pi/100
constexpr int arcPoints = 81;    // arc steps 30 to 110

extern Vec3 orbitRing[ringPoints];
extern Vec3 tangentArrow[4];             // tail, tip, two barb ends
extern Vec3 mirrorArrow[4];              // the tangent arrow turned 180 degrees about z
extern Vec3 rotationArc[arcPoints + 3];  // the arc, then barb end, tip, barb end
extern int arcLast;

// Builds the curves; the ring lies at the viewer state's ring height, so the data come first.
void buildReferenceCurves();
void drawReferenceCurves();
