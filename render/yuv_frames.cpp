// ffmpeg's own conversion is a scale filter it inserts before the encoder, with its command line's
// default scaler flags (bicubic) and swscale's defaults for the rest: BT.601 coefficients, the
// limited range and chroma sited as swscale sites it. The same library with the same flags gives
// the same bytes.
#include "render/yuv_frames.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include "render/cleanup.h"

constexpr int conversionFlags = SWS_BICUBIC;

YuvFrame::YuvFrame(int width, int height) : width(width), height(height) {
    context = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                             conversionFlags, nullptr, nullptr, nullptr);
    if (context == nullptr) fail("cannot set up the conversion of the frames to yuv420p");
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    bytes.resize(pixels + pixels / 2);
}

YuvFrame::~YuvFrame() { sws_freeContext(context); }

void YuvFrame::convert(const unsigned char* bottomUp) {
    const int stride = 4 * width;
    // The top row first: the rows are read upwards with a negative stride.
    const uint8_t* source[1] = {bottomUp + static_cast<std::ptrdiff_t>(height - 1) * stride};
    const int sourceStride[1] = {-stride};
    const std::size_t lumaBytes = static_cast<std::size_t>(width) * height;
    uint8_t* planes[3] = {bytes.data(), bytes.data() + lumaBytes,
                          bytes.data() + lumaBytes + lumaBytes / 4};
    const int strides[3] = {width, width / 2, width / 2};
    sws_scale(context, source, sourceStride, 0, height, planes, strides);
}
