// The two moving things of the scene: the blue rate arrow along the z axis and the red marker.
#pragma once

#include "app/shared/numbers.h"

constexpr int meshSegments = 24;  // segments around the shaft, the cone and the caps

// The arrow mesh: rims of the shaft and of the disc under the cone, and the side normals.
extern Vec3 shaftBottom[meshSegments];
extern Vec3 shaftTop[meshSegments];  // z set to the shaft's top on every drawing
extern Vec3 coneBase[meshSegments];  // z set to the shaft's top on every drawing
extern Vec3 sideNormals[meshSegments];

void buildArrowMesh();
// The arrow for a rate value: a shaft from 0 to half the scaled length and a cone beyond it.
void drawRateArrow(double value);
// How far the arrow for a rate value reaches along z: the shaft's top and the cone beyond it,
// negative when it points down, 0 when none is drawn (1.75 for the largest increment).
double arrowTip(double value);
// The marker sphere at the viewer state's radius, azimuth and height.
void drawMarker();
// One GL polygon with the given normal and the four corners in order.
void drawQuad(const Vec3& normal, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4);
