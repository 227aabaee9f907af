// What the X server shows: the root window's image, read back with XGetImage, the polls that
// wait for the picture to settle or to change, and whether a window manager runs. Nothing here
// knows what the program on the screen draws.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

struct Rgb {
    int r;
    int g;
    int b;
};

struct ScreenImage {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // three bytes per pixel, rows from the top

    Rgb at(int x, int y) const {
        const unsigned char* p = &rgb[3 * (static_cast<std::size_t>(y) * width + x)];
        return {p[0], p[1], p[2]};
    }
};

ScreenImage captureScreen(Display* connection);

// Pixels whose red, green or blue differ by more than channelTolerance.
int differingPixels(const ScreenImage& a, const ScreenImage& b, int channelTolerance);

// Polls until the picture has stayed the same for settleMs; false on time-out. *settled is the
// last picture read either way.
bool waitForSettledScreen(Display* connection, int settleMs, int timeoutMs, ScreenImage* settled);

// Polls until the picture differs from `before`, then until it has settled; false on time-out.
bool waitForChangedScreen(Display* connection, const ScreenImage& before, int settleMs,
                          int timeoutMs, ScreenImage* settled);

// Polls until the picture has settled and shows a drawn scene (enough non-black pixels); false
// with the reason in *error on time-out. *picture is the last picture read.
bool waitForDrawnScreen(Display* connection, int timeoutMs, ScreenImage* picture,
                        std::string* error);

// True if the picture stays equal to `before` for the whole of watchMs.
bool screenStaysUnchanged(Display* connection, const ScreenImage& before, int watchMs);

// Whether a window manager has announced itself on the root window (_NET_SUPPORTING_WM_CHECK).
bool windowManagerAnnounced(Display* connection);
