// Lit colours. Lines carry no normal of their own, so they are lit with the normal (0, 0, 1)
// turned with the scene: a line of colour c reads back as c times a factor of the view (about
// 1.07 in views 1 and 2, clamped to 255; about 0.79 in view 3). The blue shades are therefore
// told apart by the ratio of red to blue, which that factor keeps; white and grey differ only in
// level and are told apart as they read in view 1 (255 and 191).
#include "pixel_checks.h"

#include <cmath>

static bool greyish(Rgb c, int spread) {
    return std::abs(c.r - c.g) <= spread && std::abs(c.g - c.b) <= spread &&
           std::abs(c.r - c.b) <= spread;
}

// A blue shade: red equal to green, and their ratio to blue within [low, high].
static bool blueShade(Rgb c, double low, double high) {
    if (c.b < 150 || std::abs(c.r - c.g) > 12) return false;
    const double ratio = static_cast<double>(c.r) / c.b;
    return ratio >= low && ratio <= high;
}

bool isBackground(Rgb c) { return c.r == 0 && c.g == 0 && c.b == 0; }

bool isMarkerRed(Rgb c) { return c.r > 120 && c.g < 60 && c.b < 60; }

bool isArrowBlue(Rgb c) { return c.r < 40 && c.g < 40 && c.b > 100; }

bool isAxisWhite(Rgb c) { return c.r >= 230 && c.g >= 230 && c.b >= 230; }

bool isRingBlue(Rgb c) { return blueShade(c, 0.2, 0.42); }  // 0.3 / 1, 82 / 255 in view 1

bool isCurveBlue(Rgb c) { return blueShade(c, 0.43, 0.62); }  // 0.5 / 1, 136 / 255

bool isOmegaBlue(Rgb c) { return blueShade(c, 0.63, 0.87); }  // 0.7 / 1, 191 / 255

bool isLetterGrey(Rgb c) { return greyish(c, 12) && c.r >= 150 && c.r < 230; }

Centroid centroidOf(const ScreenImage& image, PixelClass is) {
    Centroid c;
    double sumX = 0.0;
    double sumY = 0.0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (!is(image.at(x, y))) continue;
            ++c.count;
            sumX += x;
            sumY += y;
        }
    }
    if (c.count > 0) {
        c.x = sumX / c.count;
        c.y = sumY / c.count;
    }
    return c;
}

int countOf(const ScreenImage& image, PixelClass is) { return centroidOf(image, is).count; }

bool foundNear(const ScreenImage& image, ScreenPoint p, int radius, PixelClass is) {
    const int cx = static_cast<int>(std::lround(p.x));
    const int cy = static_cast<int>(std::lround(p.y));
    for (int y = cy - radius; y <= cy + radius; ++y) {
        for (int x = cx - radius; x <= cx + radius; ++x) {
            if (x < 0 || y < 0 || x >= image.width || y >= image.height) continue;
            if (is(image.at(x, y))) return true;
        }
    }
    return false;
}

double shareCovered(const ScreenImage& image, ScreenPoint a, ScreenPoint b, int steps, int radius,
                    PixelClass is) {
    int covered = 0;
    for (int i = 0; i <= steps; ++i) {
        const double t = static_cast<double>(i) / steps;
        const ScreenPoint p = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)};
        if (foundNear(image, p, radius, is)) ++covered;
    }
    return static_cast<double>(covered) / (steps + 1);
}
