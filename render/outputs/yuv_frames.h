// The movie's frames turned from the back buffer's BGRA into yuv420p, the form H.264 is made of,
// by the very conversion that ffmpeg would insert for them itself (libswscale, bicubic, BT.601,
// limited range), so that the file is the one ffmpeg makes from BGRA while the encoder only
// encodes.
#pragma once

#include <cstddef>
#include <vector>

#include "render/modes/moving_parts.h"

struct SwsContext;

class YuvFrame {
   public:
    YuvFrame(int width, int height);  // an even width and height
    ~YuvFrame();
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    // The whole frame from width x height BGRA pixels, rows from the bottom.
    void convert(const unsigned char* bottomUp);

    // Only the changed part of such a frame, of which only the part read is there; the rest is
    // kept from the frame before. The same bytes as converting the whole frame: the part read
    // reaches beyond the changed one by more than the filters do, and only the changed part
    // is taken from it.
    void convert(const unsigned char* bottomUp, const FrameParts& parts);

    // Its planes one after another, as ffmpeg takes raw yuv420p.
    const unsigned char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }

   private:
    int width;
    int height;
    SwsContext* context = nullptr;
    SwsContext* partContext = nullptr;  // for the size of the last part read
    std::vector<unsigned char> bytes;
    std::vector<unsigned char> part;  // the part read, converted
};
