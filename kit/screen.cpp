// XGetImage of the root window, converted through the visual's channel masks, so the caller reads
// what the server composed on the screen rather than what the program believes it drew.
#include "kit/screen.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>

#include "kit/clock.h"

// Takes pictures of the root window as packed RGB bytes and builds its waits on comparing one
// picture with the next. The waits poll: each round captures the screen, tests it, then either
// returns or sleeps for this step. Deadlines come from the monotonic clock, and a wait made of two
// stages hands the second only the time the first left over. The caller's ScreenImage doubles as
// the reference picture while settling, so it holds the latest picture on failure as well.
constexpr int pollStepMs = 15;

// Counts the zero bits below the mask's lowest set bit: 0xff0000 gives 16. The test for 0 ends the
// loop for an empty mask, which would otherwise shift forever.
static int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

ScreenImage captureScreen(Display* connection) {
    const Window root = DefaultRootWindow(connection);
    XWindowAttributes attributes;
    XGetWindowAttributes(connection, root, &attributes);
    ScreenImage image;
    XImage* x =
        XGetImage(connection, root, 0, 0, attributes.width, attributes.height, AllPlanes, ZPixmap);
    // A failed read comes back as a 0 x 0 image with no bytes.
    if (x == nullptr) return image;
    image.width = attributes.width;
    image.height = attributes.height;
    image.rgb.resize(3 * static_cast<size_t>(image.width) * image.height);
    const int redShift = lowestBit(x->red_mask);
    const int greenShift = lowestBit(x->green_mask);
    const int blueShift = lowestBit(x->blue_mask);
    unsigned char* out = image.rgb.data();
    for (int y = 0; y < image.height; ++y) {
        for (int px = 0; px < image.width; ++px) {
            // The mask isolates a channel and the shift brings it down to the low byte: with a
            // green mask of 0xff00, pixel 0x336699 gives 0x6600, then 0x66.
            const unsigned long pixel = XGetPixel(x, px, y);
            *out++ = static_cast<unsigned char>((pixel & x->red_mask) >> redShift);
            *out++ = static_cast<unsigned char>((pixel & x->green_mask) >> greenShift);
            *out++ = static_cast<unsigned char>((pixel & x->blue_mask) >> blueShift);
        }
    }
    XDestroyImage(x);
    return image;
}

int differingPixels(const ScreenImage& a, const ScreenImage& b, int channelTolerance) {
    // Pictures of different sizes have no matching pixels, so all of both count: 2 x 2 against 3 x
    // 1 gives 7.
    if (a.width != b.width || a.height != b.height) return a.width * a.height + b.width * b.height;
    int count = 0;
    for (size_t i = 0; i < a.rgb.size(); i += 3) {
        for (size_t c = 0; c < 3; ++c) {
            if (std::abs(a.rgb[i + c] - b.rgb[i + c]) > channelTolerance) {
                ++count;
                // One channel over the tolerance is enough; going on could count the same pixel
                // twice.
                break;
            }
        }
    }
    return count;
}

bool waitForSettledScreen(Display* connection, int settleMs, int timeoutMs, ScreenImage* settled) {
    const long long deadline = monotonicMs() + timeoutMs;
    *settled = captureScreen(connection);
    long long sameSince = monotonicMs();
    for (;;) {
        sleepMs(pollStepMs);
        ScreenImage now = captureScreen(connection);
        const long long t = monotonicMs();
        if (now.rgb != settled->rgb) {
            *settled = std::move(now);
            // Any change restarts the settling time, measured from the capture that showed it.
            sameSince = t;
        } else if (t - sameSince >= settleMs) {
            return true;
        }
        // Tested after the comparison, so a picture that has been still long enough on the last
        // round still succeeds.
        if (t >= deadline) return false;
    }
}

bool waitForChangedScreen(Display* connection, const ScreenImage& before, int settleMs,
                          int timeoutMs, ScreenImage* settled) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        *settled = captureScreen(connection);
        if (settled->rgb != before.rgb) break;
        if (monotonicMs() >= deadline) return false;
        sleepMs(pollStepMs);
    }
    const long long left = deadline - monotonicMs();
    // The change and the settling share one time limit: with 5000 ms in all and a change after
    // 1200, 3800 are left for settling.
    return waitForSettledScreen(connection, settleMs, static_cast<int>(left > 0 ? left : 0),
                                settled);
}

bool screenStaysUnchanged(Display* connection, const ScreenImage& before, int watchMs) {
    const long long deadline = monotonicMs() + watchMs;
    // With watchMs of 0 or less no picture is taken and the answer is true.
    while (monotonicMs() < deadline) {
        if (captureScreen(connection).rgb != before.rgb) return false;
        sleepMs(pollStepMs);
    }
    return true;
}

constexpr int drawnSettleMs = 250;       // longer than a redraw after the full-screen resize
constexpr int minimumDrawnPixels = 200;  // fewer non-black pixels than this is no scene yet

static int drawnPixels(const ScreenImage& image) {
    int count = 0;
    for (std::size_t i = 0; i < image.rgb.size(); i += 3) {
        if (image.rgb[i] != 0 || image.rgb[i + 1] != 0 || image.rgb[i + 2] != 0) ++count;
    }
    return count;
}

bool waitForDrawnScreen(Display* connection, int timeoutMs, ScreenImage* picture,
                        std::string* error) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - monotonicMs();
        if (!waitForSettledScreen(connection, drawnSettleMs, static_cast<int>(left > 0 ? left : 0),
                                  picture)) {
            *error = "the picture never settled";
            return false;
        }
        // A still but blank screen is not accepted; another round starts with whatever time
        // remains.
        if (drawnPixels(*picture) >= minimumDrawnPixels) return true;
        if (monotonicMs() >= deadline) {
            *error = "the screen stayed blank";
            return false;
        }
    }
}

bool windowManagerAnnounced(Display* connection) {
    const Atom check = XInternAtom(connection, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    const int result =
        XGetWindowProperty(connection, DefaultRootWindow(connection), check, 0, 1, False, XA_WINDOW,
                           &type, &format, &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    // A missing property also returns Success, with type None and no items, so the type and the
    // count must be checked as well.
    return result == Success && type == XA_WINDOW && count == 1;
}
