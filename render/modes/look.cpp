// The ground and its colours, and the scale of the lines. On black everything passes unchanged,
// so that today's pictures stay exactly what they were.
#include "render/modes/look.h"

#include <algorithm>
#include <cmath>

constexpr float defaultShorterSide = 768;  // of 1024x768, at which lines are the viewer's
constexpr int longestStippleFactor = 256;  // GL's limit
constexpr int stippleBits = 16;
// How much of the white in a light colour is taken out: all of it on white, so that white and
// light grey turn black and dark grey and the light blues dark blue; half of it on no ground, so
// that every line is a middle tone that reads on a light page and on a dark one.
constexpr float whiteTakenOnWhite = 1.0f;
constexpr float whiteTakenOnNone = 0.5f;
constexpr int marginsPerSide = 96;  // the default crop margin: 8 of 768

Look::Look(GlLayer* below, Ground ground, int width, int height, bool scaleLines)
    : GlLayer(below), ground_(ground), lineScale_(scaleLines ? lineScale(width, height) : 0) {}

float lineScale(int width, int height) {
    return static_cast<float>(std::min(width, height)) / defaultShorterSide;
}

void scaleStipple(float scale, GLint& factor, GLushort& pattern) {
    const float scaled = factor * scale;
    if (scaled >= 0.75f) {
        factor = std::clamp(static_cast<int>(std::lround(scaled)), 1, longestStippleFactor);
        return;
    }
    // Every step-th bit, step a power of two so that the 16 bits still make whole periods, and the
    // largest whose scaled factor stays below 1.5, so that dashes are within 1.5 of their length.
    int step = 1;
    while (step < 8 && scaled * step * 2 < 1.5f) step *= 2;
    GLushort taken = 0;
    for (int bit = 0; bit < stippleBits; ++bit) {
        if (pattern & (1u << ((bit * step) % stippleBits)))
            taken |= static_cast<GLushort>(1u << bit);
    }
    factor = 1;
    pattern = taken;
}

// The margin --crop leaves, in --size units.
static int cropMargin(const RenderJob& job) {
    if (job.cropMargin >= 0) return job.cropMargin;
    return static_cast<int>(
        std::lround(static_cast<float>(std::min(job.width, job.height)) / marginsPerSide));
}

Box cropBox(const RenderJob& job, const DrawnBox& drawn) {
    const auto [left, bottom, right, top] = drawn;
    if (!(left < right && bottom < top)) return {0, 0, job.width, job.height};
    const int margin = cropMargin(job);
    const int x0 = std::max(0, static_cast<int>(std::floor(left)) - margin);
    const int y0 = std::max(0, static_cast<int>(std::floor(bottom)) - margin);
    const int x1 = std::min(job.width, static_cast<int>(std::ceil(right)) + margin);
    const int y1 = std::min(job.height, static_cast<int>(std::ceil(top)) + margin);
    return {x0, y0, x1 - x0, y1 - y0};
}

Enlargement enlargementFor(const RenderJob& job, const DrawnBox& drawn, int largestViewport) {
    const auto [left, bottom, right, top] = drawn;
    Enlargement grown;
    grown.drawing = {0, 0, job.width, job.height};
    if (!(left < right && bottom < top)) return grown;
    const int margin = cropMargin(job);
    const double scale = std::min(
        {(job.width - 2.0 * margin) / (right - left), (job.height - 2.0 * margin) / (top - bottom),
         static_cast<double>(largestViewport) / std::max(job.width, job.height)});
    const int width = static_cast<int>(std::floor(scale * job.width));
    const int height = static_cast<int>(std::floor(scale * job.height));
    if (width <= job.width || height <= job.height) return grown;  // no room to grow, or no scale
    // Each side's own factor, so that the drawing's corners land on whole pixels.
    const double across = static_cast<double>(width) / job.width;
    const double up = static_cast<double>(height) / job.height;
    const int x0 = std::max(0, static_cast<int>(std::floor(left * across)) - margin);
    const int y0 = std::max(0, static_cast<int>(std::floor(bottom * up)) - margin);
    grown.enlarged = true;
    grown.drawing = {-x0, -y0, width, height};
    grown.resultWidth =
        std::min(job.width, static_cast<int>(std::ceil(right * across)) + margin - x0);
    grown.resultHeight = std::min(job.height, static_cast<int>(std::ceil(top * up)) + margin - y0);
    return grown;
}

void Look::scaleLinesFor(int width, int height) {
    if (lineScale_ != 0) lineScale_ = lineScale(width, height);
}

void Look::clearTo(bool white) {
    const GLfloat shade = white ? 1.0f : 0.0f;
    below().glClearColor(shade, shade, shade, 0.0f);
}

// ---- The calls it changes -------------------------------------------------------------------

// The viewer clears to black; the ground takes its place. No ground starts on black, with no alpha.
void Look::glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) {
    switch (ground_) {
    case Ground::black: below().glClearColor(red, green, blue, alpha); break;
    case Ground::white: below().glClearColor(1.0f, 1.0f, 1.0f, alpha); break;
    case Ground::none: clearTo(false); break;
    }
}

// A colour's white is its smallest channel: red, blue and the lit shapes' colours carry none and
// keep their colour; white, grey and the light blues lose theirs.
void Look::glColor3f(GLfloat red, GLfloat green, GLfloat blue) {
    const float taken = ground_ == Ground::white  ? whiteTakenOnWhite
                        : ground_ == Ground::none ? whiteTakenOnNone
                                                  : 0.0f;
    const float keep = 1.0f - taken * std::min({red, green, blue});
    below().glColor3f(red * keep, green * keep, blue * keep);
}

void Look::glLineWidth(GLfloat width) {
    below().glLineWidth(lineScale_ == 0 ? width : width * lineScale_);
}

void Look::glLineStipple(GLint factor, GLushort pattern) {
    if (lineScale_ != 0) scaleStipple(lineScale_, factor, pattern);
    below().glLineStipple(factor, pattern);
}
