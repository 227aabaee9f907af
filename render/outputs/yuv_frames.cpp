// ffmpeg's own conversion is a scale filter it inserts before the encoder, with its command line's
// default scaler flags (bicubic) and swscale's defaults for the rest: BT.601 coefficients, the
// limited range and chroma sited as swscale sites it. The same library with the same flags gives
// the same bytes, for a band of rows as for a changed part, when what is read around it reaches
// as far (filterMargin, moving_parts.h).
#include "render/outputs/yuv_frames.h"

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstring>
#include <system_error>

#include "render/guard/failure.h"

constexpr int conversionFlags = SWS_BICUBIC;
// Changed rows that make a band of their own: fewer are converted faster by one thread than
// handed out (a band reads filterMargin rows more on each side).
constexpr int leastBandRows = 64;

YuvFrame::YuvFrame(int width, int height, int threads)
    : width(width), height(height), bands(static_cast<std::size_t>(std::max(1, threads))) {
    context = sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                             conversionFlags, nullptr, nullptr, nullptr);
    if (context == nullptr) fail("cannot set up the conversion of the frames to yuv420p");
    const std::size_t pixels = static_cast<std::size_t>(width) * height;
    bytes.resize(pixels + pixels / 2);
    for (std::size_t band = 1; band < bands.size(); ++band) {
        try {
            helpers.emplace_back([this, band] { help(band); });
        } catch (const std::system_error& error) {
            failThreadStart("a thread to convert a band of frames for ffmpeg",
                            error.code().value());
        }
    }
}

YuvFrame::~YuvFrame() {
    {
        std::lock_guard<std::mutex> hold(lock);
        ending = true;
    }
    changed.notify_all();
    for (std::thread& helper : helpers) helper.join();
    sws_freeContext(context);
    for (Band& band : bands) sws_freeContext(band.context);
}

// ---- Planes and rows ------------------------------------------------------------------------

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

static int roundedDown(int value, int step) { return value / step * step; }

// ---- Conversion -----------------------------------------------------------------------------

void YuvFrame::convert(const unsigned char* bottomUp) {
    convert(bottomUp, wholeFrame(width, height));
}

// One band: its part read converted on its own, and its changed rows taken from that.
void YuvFrame::convertBand(const unsigned char* bottomUp, Band& band) {
    const PixelBox& read = band.read;
    band.context = sws_getCachedContext(band.context, read.width, read.height, AV_PIX_FMT_BGRA,
                                        read.width, read.height, AV_PIX_FMT_YUV420P,
                                        conversionFlags, nullptr, nullptr, nullptr);
    if (band.context == nullptr) fail("cannot set up the conversion of the frames to yuv420p");
    band.part.resize(static_cast<std::size_t>(read.width) * read.height * 3 / 2);
    const uint8_t* source[1];
    int sourceStride[1];
    rowsOf(bottomUp, width, height, read, source, sourceStride);
    uint8_t* from[3];
    int fromStrides[3];
    planesOf(band.part, read.width, read.height, from, fromStrides);
    sws_scale(band.context, source, sourceStride, 0, read.height, from, fromStrides);

    uint8_t* to[3];
    int toStrides[3];
    planesOf(bytes, width, height, to, toStrides);
    const PixelBox& changedPart = band.changed;
    for (int plane = 0; plane < 3; ++plane) {
        const int scale = plane == 0 ? 1 : 2;  // the chroma planes are halved both ways
        const int x = (changedPart.x - read.x) / scale;
        const int y = (changedPart.y - read.y) / scale;
        const std::size_t rowBytes = static_cast<std::size_t>(changedPart.width / scale);
        for (int row = 0; row < changedPart.height / scale; ++row) {
            std::memcpy(
                to[plane] +
                    static_cast<std::ptrdiff_t>(changedPart.y / scale + row) * toStrides[plane] +
                    changedPart.x / scale,
                from[plane] + static_cast<std::ptrdiff_t>(y + row) * fromStrides[plane] + x,
                rowBytes);
        }
    }
}

void YuvFrame::help(std::size_t band) {
    unsigned long seen = 0;
    for (;;) {
        const unsigned char* frame;
        {
            std::unique_lock<std::mutex> hold(lock);
            changed.wait(hold, [&] { return ending || round != seen; });
            if (ending) return;
            seen = round;
            if (band >= bandsInUse) continue;
            frame = source;
        }
        convertBand(frame, bands[band]);
        bool last;
        {
            std::lock_guard<std::mutex> hold(lock);
            last = --unfinished == 0;
        }
        if (last) changed.notify_all();
    }
}

void YuvFrame::convert(const unsigned char* bottomUp, const FrameParts& parts) {
    const PixelBox& read = parts.read;
    const PixelBox& part = parts.changed;
    if (part.width == 0 || part.height == 0) return;  // nothing changed
    const int count = std::clamp(part.height / leastBandRows, 1, static_cast<int>(bands.size()));
    if (count == 1 && parts.whole) {
        const uint8_t* source[1];
        int sourceStride[1];
        rowsOf(bottomUp, width, height, read, source, sourceStride);
        uint8_t* planes[3];
        int strides[3];
        planesOf(bytes, width, height, planes, strides);
        sws_scale(context, source, sourceStride, 0, height, planes, strides);
        return;
    }
    // Band k takes the changed rows from its top to the next one's, each top but the first on a
    // multiple of filterMargin, and reads filterMargin rows more on each side within the part
    // read, as the part read does around the changed part.
    const int readBottom = read.y + read.height;
    for (int k = 0; k < count; ++k) {
        const int top =
            k == 0 ? part.y : roundedDown(part.y + k * part.height / count, filterMargin);
        const int bottom = k == count - 1
                               ? part.y + part.height
                               : roundedDown(part.y + (k + 1) * part.height / count, filterMargin);
        const int readTop = k == 0 ? read.y : top - filterMargin;
        const int readEnd =
            k == count - 1 ? readBottom : std::min(readBottom, bottom + filterMargin);
        bands[k].changed = {part.x, top, part.width, bottom - top};
        bands[k].read = {read.x, readTop, read.width, readEnd - readTop};
    }
    {
        std::lock_guard<std::mutex> hold(lock);
        source = bottomUp;
        bandsInUse = static_cast<std::size_t>(count);
        unfinished = bandsInUse - 1;
        ++round;
    }
    if (count > 1) changed.notify_all();
    convertBand(bottomUp, bands[0]);
    std::unique_lock<std::mutex> hold(lock);
    changed.wait(hold, [&] { return unfinished == 0; });
}
