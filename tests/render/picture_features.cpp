// Feature by feature; see picture_features.h.
#include "picture_features.h"

#include <algorithm>
#include <cstdlib>

#include "render_runner.h"  // readPng

const char* const featureNames[featureCount] = {"marker", "arrow", "ring", "axes"};

testing::AssertionResult readRaster(const std::string& path, Raster* raster) {
    std::string error;
    if (!readPng(path, &raster->width, &raster->height, &raster->rgb, &error)) {
        return testing::AssertionFailure() << error;
    }
    return testing::AssertionSuccess();
}

// By hue, which anti-aliasing over black keeps: the marker is red, the arrow pure blue, the ring
// blue with 0.3 of red and green, the axes and the letters X, Y, Z white or grey. Lighting only
// scales a colour and adds the white of its highlight, which is then told as none.
Feature featureOf(const unsigned char* p) {
    const int r = p[0];
    const int g = p[1];
    const int b = p[2];
    const int top = std::max({r, g, b});
    if (top < faintest) return noFeature;
    if (r == top && 4 * g <= r && 4 * b <= r) return marker;
    if (b == top && 8 * r <= b && 8 * g <= b) return arrow;
    if (b == top && std::abs(r - g) * 16 <= b && r * 100 >= 20 * b && r * 100 <= 42 * b) {
        return ring;
    }
    if (std::abs(r - g) * 10 <= top && std::abs(g - b) * 10 <= top) return neutral;
    return noFeature;
}

// The smallest distance (the larger of x and y) from (x, y) to a pixel that shows the feature,
// up to distance; -1 when none is that near.
static int featureDistance(const Raster& image, int x, int y, Feature feature, int distance) {
    for (int d = 0; d <= distance; ++d) {
        for (int dy = -d; dy <= d; ++dy) {
            for (int dx = -d; dx <= d; ++dx) {
                if (std::max(std::abs(dx), std::abs(dy)) != d) continue;
                const int nx = x + dx;
                const int ny = y + dy;
                if (nx < 0 || ny < 0 || nx >= image.width || ny >= image.height) continue;
                if (featureOf(image.at(nx, ny)) == feature) return d;
            }
        }
    }
    return -1;
}

Match matchFeature(const Raster& from, const Raster& in, Feature feature, int distance) {
    Match match;
    for (int y = 0; y < from.height; ++y) {
        for (int x = 0; x < from.width; ++x) {
            if (featureOf(from.at(x, y)) != feature) continue;
            ++match.pixels;
            const unsigned char* p = from.at(x, y);
            match.ink += std::max({p[0], p[1], p[2]}) / 255.0;
            const int d = featureDistance(in, x, y, feature, distance);
            if (d < 0) continue;
            ++match.matched;
            match.farthest = std::max(match.farthest, d);
        }
    }
    return match;
}

// Of the pixels of picture whose every neighbour within radius is what is asks, the share that
// is so in other too; none when picture has no such pixel.
template <typename Is>
static double keptWhereAllAround(const Raster& picture, const Raster& other, int radius, Is is,
                                 double none) {
    int counted = 0;
    int kept = 0;
    for (int y = radius; y < picture.height - radius; ++y) {
        for (int x = radius; x < picture.width - radius; ++x) {
            bool all = true;
            for (int dy = -radius; dy <= radius && all; ++dy) {
                for (int dx = -radius; dx <= radius && all; ++dx) {
                    all = is(picture.at(x + dx, y + dy));
                }
            }
            if (!all) continue;
            ++counted;
            if (is(other.at(x, y))) ++kept;
        }
    }
    return counted == 0 ? none : static_cast<double>(kept) / counted;
}

double interiorShare(const Raster& picture, const Raster& other, Feature feature) {
    const auto isFeature = [&](const unsigned char* p) { return featureOf(p) == feature; };
    return keptWhereAllAround(picture, other, 1, isFeature, -1.0);
}

double backgroundKept(const Raster& picture, const Raster& other) {
    const auto isBlack = [](const unsigned char* p) {
        return std::max({p[0], p[1], p[2]}) <= black;
    };
    return keptWhereAllAround(picture, other, 3, isBlack, 0.0);
}

double meanRow(const Raster& image, Feature feature) {
    double sum = 0;
    int count = 0;
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            if (featureOf(image.at(x, y)) == feature) {
                sum += y;
                ++count;
            }
        }
    }
    return count == 0 ? -1 : sum / count;
}

ColourDifference colourDifference(const Raster& a, const Raster& b, Feature feature) {
    ColourDifference difference;
    double sum = 0;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 0; x < a.width; ++x) {
            const unsigned char* p = a.at(x, y);
            const unsigned char* q = b.at(x, y);
            if (featureOf(p) != feature || featureOf(q) != feature) continue;
            const int d =
                std::max({std::abs(p[0] - q[0]), std::abs(p[1] - q[1]), std::abs(p[2] - q[2])});
            ++difference.pixels;
            sum += d;
            difference.largest = std::max(difference.largest, d);
        }
    }
    if (difference.pixels > 0) difference.mean = sum / difference.pixels;
    return difference;
}
