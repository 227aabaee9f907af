// The view and frame keys: four fixed views, and stepping through the frame table with wrap-around.
#pragma once

struct ViewRotation {
    double x;
    double y;
    double z;  // view 4 replaces it with the current azimuth
};

// Degrees about +x, +y and -z for views 1 to 4.
extern const ViewRotation viewRotations[4];

void selectView(int v);
void nextFrame();
void previousFrame();
