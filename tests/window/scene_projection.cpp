// Modelview Rx(ax) * Ry(ay) * R(-z axis, az), then glOrtho's mapping to the viewport, then GL's
// bottom-up rows turned into X's top-down rows.
#include "scene_projection.h"

#include <cmath>

constexpr double radiansPerDegree = 3.141592653589793 / 180.0;
constexpr double orthoHalfExtent = 3.0;

static WorldPoint rotateX(const WorldPoint& p, double degrees) {
    const double c = std::cos(degrees * radiansPerDegree);
    const double s = std::sin(degrees * radiansPerDegree);
    return {p.x, c * p.y - s * p.z, s * p.y + c * p.z};
}

static WorldPoint rotateY(const WorldPoint& p, double degrees) {
    const double c = std::cos(degrees * radiansPerDegree);
    const double s = std::sin(degrees * radiansPerDegree);
    return {c * p.x + s * p.z, p.y, -s * p.x + c * p.z};
}

// About +z; a turn about -z by a is a turn about +z by -a.
static WorldPoint rotateZ(const WorldPoint& p, double degrees) {
    const double c = std::cos(degrees * radiansPerDegree);
    const double s = std::sin(degrees * radiansPerDegree);
    return {c * p.x - s * p.y, s * p.x + c * p.y, p.z};
}

ScreenPoint projectToScreen(const WorldPoint& p, const ViewAngles& view, int width, int height) {
    const WorldPoint eye = rotateX(rotateY(rotateZ(p, -view.z), view.y), view.x);
    double halfWidth = orthoHalfExtent;
    double halfHeight = orthoHalfExtent;
    if (width <= height) {
        halfHeight = orthoHalfExtent * height / width;
    } else {
        halfWidth = orthoHalfExtent * width / height;
    }
    const double windowX = (eye.x / halfWidth + 1.0) * width / 2.0;    // from the left edge
    const double windowY = (eye.y / halfHeight + 1.0) * height / 2.0;  // from the bottom edge
    return {windowX - 0.5, height - windowY - 0.5};
}
