// The movie's frames turned from the back buffer's BGRA into yuv420p, the form H.264 is made of,
// by the very conversion that ffmpeg would insert for them itself (libswscale, bicubic, BT.601,
// limited range), so that the file is the one ffmpeg makes from BGRA while the encoder only
// encodes. A large part is converted in bands of rows, each on a thread of its own.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <mutex>
#include <thread>
#include <vector>

#include "render/modes/moving_parts.h"

struct SwsContext;

class YuvFrame {
   public:
    // An even width and height; threads: how many convert a large part together, at least 1.
    YuvFrame(int width, int height, int threads = 1);
    ~YuvFrame();
    YuvFrame(const YuvFrame&) = delete;
    YuvFrame& operator=(const YuvFrame&) = delete;

    // The whole frame from width x height BGRA pixels, rows from the bottom.
    void convert(const unsigned char* bottomUp);

    // Only the changed part of such a frame, of which only the part read is there; the rest is
    // kept from the frame before. The same bytes as converting the whole frame: the part read
    // reaches beyond the changed one by more than the filters do, and only the changed part
    // is taken from it. So does each band of it beyond the band's own rows.
    void convert(const unsigned char* bottomUp, const FrameParts& parts);

    // Its planes one after another, as ffmpeg takes raw yuv420p.
    const unsigned char* data() const { return bytes.data(); }
    std::size_t size() const { return bytes.size(); }

   private:
    // Rows of the changed part, converted from rows of the part read around them.
    struct Band {
        PixelBox read;
        PixelBox changed;
        SwsContext* context = nullptr;    // for the size of the last part read
        std::vector<unsigned char> part;  // the part read, converted
    };

    void convertBand(const unsigned char* bottomUp, Band& band);
    void help(std::size_t band);  // a helper thread's loop

    int width;
    int height;
    SwsContext* context = nullptr;
    std::vector<unsigned char> bytes;
    std::vector<Band> bands;  // one for each thread; the caller's is the first

    // The helpers, each waiting for a frame with a band for it.
    std::vector<std::thread> helpers;
    std::mutex lock;
    std::condition_variable changed;
    const unsigned char* source = nullptr;  // the frame being converted
    std::size_t bandsInUse = 0;
    std::size_t unfinished = 0;  // bands of it not yet converted by the helpers
    unsigned long round = 0;     // counts the frames handed to the helpers
    bool ending = false;
};
