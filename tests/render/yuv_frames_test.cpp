// A movie's frames converted to yuv420p in bands of rows on threads of their own, in-process: the
// bytes must be those of one conversion of the whole frame, as ffmpeg makes it (libswscale,
// bicubic), whatever the bands, the threads and the part that changed.
#include <gtest/gtest.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "render/outputs/yuv_frames.h"
#include "tests/support/named_case.h"

namespace {
using ::operator<<;

struct BandCase {
    const char* name;
    int width;
    int height;
    int threads;
    bool whole;
    PixelBox changed;  // when not whole
};

const BandCase bandCases[] = {
    {"whole_frame_one_thread", 320, 256, 1, true, {}},
    {"whole_frame_four_threads", 320, 256, 4, true, {}},
    {"whole_frame_rows_no_multiple_of_16", 322, 250, 3, true, {}},
    {"fewer_rows_than_make_bands", 128, 96, 4, true, {}},
    {"part_one_thread", 320, 240, 1, false, {36, 22, 200, 190}},
    {"part_three_threads", 320, 240, 3, false, {36, 22, 200, 190}},
    {"part_to_the_bottom_edge_four_threads", 320, 240, 4, false, {0, 100, 320, 140}},
    {"part_from_the_top_edge_two_threads", 320, 240, 2, false, {50, 0, 140, 150}},
};

// What is read around a changed part: 16 pixels more each way, out to multiples of 16, within the
// frame.
PixelBox readAround(const PixelBox& c, int width, int height) {
    const int left = std::max(0, (c.x - 16) / 16 * 16);
    const int top = std::max(0, (c.y - 16) / 16 * 16);
    const int right = std::min(width, (c.x + c.width + 16 + 15) / 16 * 16);
    const int bottom = std::min(height, (c.y + c.height + 16 + 15) / 16 * 16);
    return {left, top, right - left, bottom - top};
}

// width x height BGRA pixels, rows from the bottom: opaque noise, which every filter tap sees.
std::vector<unsigned char> noise(int width, int height, std::mt19937& random) {
    std::vector<unsigned char> pixels(4 * static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        pixels[i] = i % 4 == 3 ? 255 : static_cast<unsigned char>(random());
    }
    return pixels;
}

// The pixel at (x, y) from the top.
unsigned char* pixelAt(std::vector<unsigned char>& bottomUp, int width, int height, int x, int y) {
    return &bottomUp[4 * (static_cast<std::size_t>(height - 1 - y) * width + x)];
}

// One conversion of the whole frame, as ffmpeg's scale filter makes it.
std::vector<unsigned char> convertedWhole(const std::vector<unsigned char>& bottomUp, int width,
                                          int height) {
    SwsContext* context =
        sws_getContext(width, height, AV_PIX_FMT_BGRA, width, height, AV_PIX_FMT_YUV420P,
                       SWS_BICUBIC, nullptr, nullptr, nullptr);
    std::vector<unsigned char> yuv(static_cast<std::size_t>(width) * height * 3 / 2);
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    uint8_t* planes[3] = {yuv.data(), yuv.data() + luma, yuv.data() + luma + luma / 4};
    const int strides[3] = {width, width / 2, width / 2};
    const uint8_t* source[1] = {bottomUp.data() + 4 * static_cast<std::size_t>(height - 1) * width};
    const int sourceStride[1] = {-4 * width};
    sws_scale(context, source, sourceStride, 0, height, planes, strides);
    sws_freeContext(context);
    return yuv;
}

// Where two yuv420p frames first differ, "" when nowhere.
std::string firstDifference(const unsigned char* got, const std::vector<unsigned char>& expected,
                            int width, int height) {
    const std::size_t luma = static_cast<std::size_t>(width) * height;
    for (std::size_t at = 0; at < expected.size(); ++at) {
        if (got[at] == expected[at]) continue;
        const bool inLuma = at < luma;
        const std::size_t inPlane = inLuma ? at : (at - luma) % (luma / 4);
        const int planeWidth = inLuma ? width : width / 2;
        const char* plane = inLuma ? "luma" : at < luma + luma / 4 ? "blue" : "red";
        return std::string(plane) + " row " + std::to_string(inPlane / planeWidth) + " column " +
               std::to_string(inPlane % planeWidth);
    }
    return "";
}

class Bands : public testing::TestWithParam<BandCase> {};

// The frame before is converted whole; the frame after differs from it inside the changed part, by
// more than the filters reach from its edges, and is handed over with only its part read there
// (the rest garbage).
TEST_P(Bands, ConvertAsTheWholeFrameDoes) {
    const BandCase& c = GetParam();
    std::mt19937 random(7);
    const std::vector<unsigned char> before = noise(c.width, c.height, random);
    std::vector<unsigned char> after = before;
    FrameParts parts;
    if (c.whole) {
        after = noise(c.width, c.height, random);
        parts.read = parts.changed = {0, 0, c.width, c.height};
    } else {
        parts.whole = false;
        parts.changed = c.changed;
        parts.read = readAround(c.changed, c.width, c.height);
        const int inset = 6;  // more than the 4 pixels that a converted sample reaches
        for (int y = c.changed.y + inset; y < c.changed.y + c.changed.height - inset; ++y) {
            for (int x = c.changed.x + inset; x < c.changed.x + c.changed.width - inset; ++x) {
                for (int k = 0; k < 3; ++k) {
                    pixelAt(after, c.width, c.height, x, y)[k] =
                        static_cast<unsigned char>(random());
                }
            }
        }
    }
    std::vector<unsigned char> handed(after.size(), 0x55);
    const PixelBox& r = parts.read;
    for (int y = r.y; y < r.y + r.height; ++y) {
        std::copy_n(pixelAt(after, c.width, c.height, r.x, y), 4 * r.width,
                    pixelAt(handed, c.width, c.height, r.x, y));
    }

    YuvFrame frame(c.width, c.height, c.threads);
    frame.convert(before.data());
    frame.convert(handed.data(), parts);
    const std::vector<unsigned char> expected = convertedWhole(after, c.width, c.height);
    ASSERT_EQ(frame.size(), expected.size());
    EXPECT_EQ(firstDifference(frame.data(), expected, c.width, c.height), "");
    // And again, with the helpers' contexts made for the sizes before.
    frame.convert(after.data());
    EXPECT_EQ(firstDifference(frame.data(), expected, c.width, c.height), "");
}

INSTANTIATE_TEST_SUITE_P(Conversion, Bands, testing::ValuesIn(bandCases), caseName);

}  // namespace
