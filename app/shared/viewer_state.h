// The viewer's one record of the current view and frame, and the frame count.
// The loader fills the current-frame fields at start-up; the keys change them afterwards.
#pragma once

constexpr int framesPerSector = 57;
constexpr int sectorCount = 9;

struct ViewerState {
    int viewNumber = 1;       // selected view, 1 to 4
    double viewRotX = -60.0;  // degrees about +x
    double viewRotY = -10.0;  // degrees about +y
    double viewRotZ = 0.0;    // degrees about -z
    int frameIndex = 0;       // current row of the frame table
    double rateValue = 0.0;   // current phase increment; length of the rate arrow
    double radius = 0.0;      // marker distance from the z axis
    double azimuth = 0.0;     // marker angle about +z from +x, radians
    double height = 0.0;      // marker z
    double arrowScale = 0.0;  // rate value to scaled arrow length
    double ringHeight = 0.0;  // z of the orbit ring
};

inline ViewerState viewerState;

// Set first thing at start-up: framesPerSector * sectorCount.
inline int frameCount = 0;

// Whether the frame table holds valid frames; the frame keys do nothing until it does.
inline bool framesLoaded = false;
