// ffmpeg's own conversion is a scale filter it inserts before the encoder, with its command line's
// default scaler flags (bicubic) and swscale's defaults for the rest: BT.601 coefficients, the
// limited range and chroma sited as swscale sites it. The same library with the same flags gives
// the same bytes.
#include "render/outputs/yuv_frames.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstring>

#include "render/guard/failure.h"

constexpr int conversionFlags = SWS_BICUBIC;

YuvFrame::YuvFrame(int width, int height) : width(width), height(height) {
    context = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                             conversionFlags, nullptr, nullptr, nullptr);
    if (context == nullptr) fail("cannot set up the conversion of the frames to yuv420p");
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    bytes.resize(pixels + pixels / 2);
}

YuvFrame::~YuvFrame() {
    sws_freeContext(context);
    sws_freeContext(partContext);
}

// The planes of a w x h yuv420p frame held in bytes.
static void planesOf(std::vector<unsigned char>& bytes, int w, int h, uint8_t* planes[3],
                     int strides[3]) {
    const std::size_t lumaBytes = static_cast<std::size_t>(w) * h;
    planes[0] = bytes.data();
    planes[1] = bytes.data() + lumaBytes;
    planes[2] = bytes.data() + lumaBytes + lumaBytes / 4;
    strides[0] = w;
    strides[1] = strides[2] = w / 2;
}

// The BGRA rows from the top row of the box down, as swscale reads them: upwards in memory, with
// a negative stride.
static void rowsOf(const unsigned char* bottomUp, int width, int height, const PixelBox& box,
                   const uint8_t* source[1], int sourceStride[1]) {
    const std::ptrdiff_t stride = 4 * static_cast<std::ptrdiff_t>(width);
    source[0] = bottomUp + (height - 1 - box.y) * stride + 4 * box.x;
    sourceStride[0] = -static_cast<int>(stride);
}

void YuvFrame::convert(const unsigned char* bottomUp) {
    const uint8_t* source[1];
    int sourceStride[1];
    rowsOf(bottomUp, width, height, {0, 0, width, height}, source, sourceStride);
    uint8_t* planes[3];
    int strides[3];
    planesOf(bytes, width, height, planes, strides);
    sws_scale(context, source, sourceStride, 0, height, planes, strides);
}

void YuvFrame::convert(const unsigned char* bottomUp, const FrameParts& parts) {
    if (parts.whole) return convert(bottomUp);
    const PixelBox& read = parts.read;
    if (parts.changed.width == 0 || parts.changed.height == 0) return;  // nothing changed
    partContext = sws_getCachedContext(partContext, read.width, read.height, AV_PIX_FMT_BGRA,
                                       read.width, read.height, AV_PIX_FMT_YUV420P, conversionFlags,
                                       nullptr, nullptr, nullptr);
    if (partContext == nullptr) fail("cannot set up the conversion of the frames to yuv420p");
    part.resize(static_cast<std::size_t>(read.width) * read.height * 3 / 2);
    const uint8_t* source[1];
    int sourceStride[1];
    rowsOf(bottomUp, width, height, read, source, sourceStride);
    uint8_t* from[3];
    int fromStrides[3];
    planesOf(part, read.width, read.height, from, fromStrides);
    sws_scale(partContext, source, sourceStride, 0, read.height, from, fromStrides);

    uint8_t* to[3];
    int toStrides[3];
    planesOf(bytes, width, height, to, toStrides);
    const PixelBox& changed = parts.changed;
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;  // the chroma planes are halved both ways
        const int x = (changed.x - read.x) / scale;
        const int y = (changed.y - read.y) / scale;
        const std::size_t rowBytes = static_cast<std::size_t>(changed.width / scale);
        for (int row = 0; row < changed.height / scale; ++row) {
            std::memcpy(
                to[plane] +
                    static_cast<std::ptrdiff_t>(changed.y / scale + row) * toStrides[plane] +
                    changed.x / scale,
                from[plane] + static_cast<std::ptrdiff_t>(y + row) * fromStrides[plane] + x,
                rowBytes);
        }
    }
}
