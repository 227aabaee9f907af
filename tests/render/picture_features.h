// Pictures of the scene compared by feature, as the figure and page tests compare them with the
// PNG of the same frame: the red marker, the blue arrow, the ring and the white axes and letters,
// told apart by hue, each pixel of a feature in one image looked for near the same place in the
// other.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

struct Raster {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // rows from the top

    const unsigned char* at(int x, int y) const {
        return &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
    }
};

// A PNG file's pixels; the reason in the failure otherwise.
testing::AssertionResult readRaster(const std::string& path, Raster* raster);

enum Feature { marker, arrow, ring, neutral, featureCount, noFeature = -1 };
extern const char* const featureNames[featureCount];

// What counts as black: a background pixel of the PNG far from anything drawn.
constexpr int black = 16;  // of 255, in the brightest channel

// Faint anti-aliased pixels are not told apart from the background.
constexpr int faintest = 48;  // of 255, in the brightest channel

// The feature a pixel shows, by its hue.
Feature featureOf(const unsigned char* p);

struct Match {
    int pixels = 0;    // of the feature in the first image
    int matched = 0;   // of those with the feature near them in the second
    double ink = 0;    // the pixels' brightest channels added up, 1 for a full one
    int farthest = 0;  // of the matched, the largest distance to the feature in the second
    double share() const { return pixels == 0 ? 0.0 : static_cast<double>(matched) / pixels; }
};

// The feature's pixels in from that have one of the same feature within distance pixels (in x
// and in y) in in.
Match matchFeature(const Raster& from, const Raster& in, Feature feature, int distance);

// Of the picture's pixels inside the feature (all their neighbours show it too, so no edge is
// near), the share that the other image shows as the feature at the very same place; -1 when the
// feature has no inside (the arrow seen end-on).
double interiorShare(const Raster& picture, const Raster& other, Feature feature);

// The share of the picture's clear background, three pixels from anything drawn, that is black
// in the other image too.
double backgroundKept(const Raster& picture, const Raster& other);

// The mean row of the feature's pixels; -1 when there are none.
double meanRow(const Raster& image, Feature feature);

struct ColourDifference {
    int pixels = 0;   // that show the feature in both images
    double mean = 0;  // of the largest channel difference at each, of 255
    int largest = 0;
};

// How the colours of the pixels that show the feature at the same place in both images differ:
// the shading of the lit shapes, the light on the lines.
ColourDifference colourDifference(const Raster& a, const Raster& b, Feature feature);
