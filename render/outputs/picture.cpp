// The alpha of a picture on no ground and the box of what is drawn on it.
#include "render/outputs/picture.h"

#include <algorithm>
#include <vector>

#include "render/modes/look.h"

constexpr int opaque = 255;

static std::vector<unsigned char> rgba;

// On black a pixel shows a*c, on white a*c + (1-a): the difference is 1-a in every channel. The
// largest difference is taken, so that a pixel drawn over the ground stays opaque.
Picture withoutGround(const unsigned char* onBlack, const unsigned char* onWhite, int width,
                      int height) {
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    rgba.resize(4 * pixels);
    for (std::size_t i = 0; i < pixels; ++i) {
        const unsigned char* b = onBlack + 3 * i;
        const unsigned char* w = onWhite + 3 * i;
        int through = 0;
        for (int c = 0; c < 3; ++c) through = std::max(through, w[c] - b[c]);
        const int alpha = opaque - through;
        unsigned char* out = &rgba[4 * i];
        for (int c = 0; c < 3; ++c) {
            out[c] = alpha == 0 ? 0
                                : static_cast<unsigned char>(
                                      std::min(opaque, (b[c] * opaque + alpha / 2) / alpha));
        }
        out[3] = static_cast<unsigned char>(alpha);
    }
    return {width, height, 4, 4 * static_cast<std::size_t>(width), rgba.data()};
}

// Whether the pixel is drawn: not wholly transparent, or not the ground's colour.
static bool drawnPixel(const unsigned char* p, int channels, Ground ground) {
    if (channels == 4) return p[3] != 0;
    const int groundShade = ground == Ground::white ? opaque : 0;
    return p[0] != groundShade || p[1] != groundShade || p[2] != groundShade;
}

DrawnBox drawnPixels(const Picture& picture, Ground ground) {
    int left = picture.width;
    int right = 0;
    int bottom = picture.height;
    int top = 0;
    for (int y = 0; y < picture.height; ++y) {
        const unsigned char* row = picture.bottomUp + y * picture.stride;
        for (int x = 0; x < picture.width; ++x) {
            if (!drawnPixel(row + x * picture.channels, picture.channels, ground)) continue;
            left = std::min(left, x);
            right = std::max(right, x + 1);
            bottom = std::min(bottom, y);
            top = std::max(top, y + 1);
        }
    }
    return {static_cast<float>(left), static_cast<float>(bottom), static_cast<float>(right),
            static_cast<float>(top)};
}

Picture cropped(const Picture& picture, const RenderJob& job) {
    const Box box = cropBox(job, drawnPixels(picture, job.ground));
    return {box.width, box.height, picture.channels, picture.stride,
            picture.bottomUp + box.bottom * picture.stride + box.left * picture.channels};
}
