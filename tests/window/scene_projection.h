// Where a world point lands on the screen, worked out on the test's side from the viewer's view
// angles and its orthographic projection (half-extent 3 on the shorter side, depth -3 to 3).
#pragma once

struct WorldPoint {
    double x;
    double y;
    double z;
};

// Degrees about +x, then +y, then -z, applied in that order by the display.
struct ViewAngles {
    double x;
    double y;
    double z;
};

constexpr ViewAngles view1 = {-60.0, -10.0, 0.0};
constexpr ViewAngles view2 = {0.0, 0.0, 0.0};
constexpr ViewAngles view3 = {-90.0, 0.0, 0.0};

// Pixel coordinates in an X image of a full-window picture: column and row, rows from the top,
// pixel (i, j) centred on (i, j).
struct ScreenPoint {
    double x;
    double y;
};

ScreenPoint projectToScreen(const WorldPoint& p, const ViewAngles& view, int width, int height);
