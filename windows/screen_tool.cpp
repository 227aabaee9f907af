// Screenshots of the X display and their comparison, for the Windows tests under Wine: the
// whole root window as the X server holds it, written as binary PPM, and a pixel-by-pixel
// comparison of two of them. Build-machine tool; it knows nothing of the viewer.
//   screen_tool capture OUT.ppm          the root window of $DISPLAY
//   screen_tool settle OUT.ppm MS [BEFORE.ppm]
//       waits at most MS milliseconds for a picture that shows something, differs from BEFORE
//       and stays the same over several captures, and writes it (the last capture on time-out)
//   screen_tool wait-wm MS               waits for a window manager to announce itself
//   screen_tool fullscreen               exit 0 when a viewable window covers exactly the screen
//   screen_tool red IN.ppm               count and centre of the marker's red pixels
//   screen_tool compare A.ppm B.ppm TOL MAX
//       exit 0 when at most MAX pixels differ by more than TOL in some channel
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // 3 bytes a pixel, rows top to bottom
};

// ---- Capture ----------------------------------------------------------------------------------

// Position of the lowest set bit and the width of a channel mask, to scale it to 8 bits.
static void maskShape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    while (mask != 0 && (mask & 1) == 0) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
}

static unsigned char channel(unsigned long pixel, unsigned long mask) {
    int shift, bits;
    maskShape(mask, shift, bits);
    if (bits == 0) return 0;
    unsigned long value = (pixel & mask) >> shift;
    unsigned long top = (1ul << bits) - 1;
    return static_cast<unsigned char>(value * 255 / top);
}

static bool capture(Display* display, Picture& picture) {
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    XImage* image = XGetImage(display, root, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    if (image == nullptr) {
        std::fprintf(stderr, "screen_tool: XGetImage failed\n");
        return false;
    }
    picture.width = attributes.width;
    picture.height = attributes.height;
    picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
    std::size_t at = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            unsigned long pixel = XGetPixel(image, x, y);
            picture.rgb[at++] = channel(pixel, image->red_mask);
            picture.rgb[at++] = channel(pixel, image->green_mask);
            picture.rgb[at++] = channel(pixel, image->blue_mask);
        }
    }
    XDestroyImage(image);
    return true;
}

static Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) std::fprintf(stderr, "screen_tool: cannot open display\n");
    return display;
}

// ---- Windows ---------------------------------------------------------------------------------

// An EWMH window manager names its check window on the root window once it runs.
static bool windowManagerAnnounced(Display* display) {
    Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0, remaining = 0;
    unsigned char* data = nullptr;
    int result = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                    XA_WINDOW, &type, &format, &count, &remaining, &data);
    if (data != nullptr) XFree(data);
    return result == Success && type == XA_WINDOW && count == 1;
}

static int waitForWindowManager(int timeoutMs) {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    bool announced = windowManagerAnnounced(display);
    while (!announced && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        announced = windowManagerAnnounced(display);
    }
    XCloseDisplay(display);
    return announced ? 0 : 1;
}

// Top-level windows and their children (a window manager's frame holds the client).
static bool coversScreen(Display* display, Window window, int depth, int width, int height) {
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes)) return false;
    if (attributes.map_state != IsViewable) return false;
    int x = 0, y = 0;
    Window child;
    XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child);
    if (depth > 0 && x == 0 && y == 0 && attributes.width == width && attributes.height == height) {
        return true;
    }
    if (depth == 2) return false;
    Window root, parent, *children = nullptr;
    unsigned count = 0;
    bool covered = false;
    if (XQueryTree(display, window, &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !covered; ++i) {
            covered = coversScreen(display, children[i], depth + 1, width, height);
        }
        if (children != nullptr) XFree(children);
    }
    return covered;
}

static int fullScreen() {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    bool covered = coversScreen(display, root, 0, attributes.width, attributes.height);
    XCloseDisplay(display);
    return covered ? 0 : 1;
}

// ---- PPM files ---------------------------------------------------------------------------------

static bool writePpm(const char* path, const Picture& picture) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    bool written =
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
    return std::fclose(file) == 0 && written;
}

static bool readPpm(const char* path, Picture& picture) {
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) return false;
    int maxValue = 0;
    bool ok = std::fscanf(file, "P6 %d %d %d", &picture.width, &picture.height, &maxValue) == 3 &&
              maxValue == 255 && std::fgetc(file) != EOF && picture.width > 0 && picture.height > 0;
    if (ok) {
        picture.rgb.resize(static_cast<std::size_t>(picture.width) * picture.height * 3);
        ok = std::fread(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
    }
    std::fclose(file);
    if (!ok) std::fprintf(stderr, "screen_tool: %s is no 8-bit binary PPM\n", path);
    return ok;
}

// ---- Inspection --------------------------------------------------------------------------------

// The marker is drawn in pure red and lit: its pixels are clearly red, with little green and blue
// beside the red (the specular highlight aside). Nothing else in the scene is red.
static bool isMarkerRed(const unsigned char* p) {
    return p[0] >= 96 && p[1] < p[0] / 3 && p[2] < p[0] / 3;
}

static int countRed(const Picture& picture) {
    long count = 0, sumX = 0, sumY = 0;
    for (int y = 0; y < picture.height; ++y) {
        for (int x = 0; x < picture.width; ++x) {
            if (!isMarkerRed(&picture.rgb[(static_cast<std::size_t>(y) * picture.width + x) * 3]))
                continue;
            ++count, sumX += x, sumY += y;
        }
    }
    if (count == 0) {
        std::printf("red 0\n");
    } else {
        std::printf("red %ld at %ld %ld\n", count, sumX / count, sumY / count);
    }
    return 0;
}

static bool showsSomething(const Picture& picture) {
    for (unsigned char value : picture.rgb) {
        if (value != 0) return true;
    }
    return false;
}

constexpr int settleIntervalMs = 150;
constexpr int settleCaptures = 3;  // identical captures in a row that count as settled

static int settle(const char* out, int timeoutMs, const char* beforePath) {
    Picture before;
    if (beforePath != nullptr && !readPpm(beforePath, before)) return 1;
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    Picture last, current;
    int same = 0;
    bool settled = false;
    while (!settled && std::chrono::steady_clock::now() < deadline) {
        if (!capture(display, current)) break;
        bool candidate = showsSomething(current) && current.rgb != before.rgb;
        same = candidate && current.rgb == last.rgb ? same + 1 : (candidate ? 1 : 0);
        settled = same >= settleCaptures;
        last = current;
        if (!settled) std::this_thread::sleep_for(std::chrono::milliseconds(settleIntervalMs));
    }
    XCloseDisplay(display);
    if (!writePpm(out, last)) return 1;
    if (!settled) std::printf("the picture did not settle within %d ms\n", timeoutMs);
    return settled ? 0 : 1;
}

static int compare(const Picture& a, const Picture& b, int tolerance, long allowed) {
    if (a.width != b.width || a.height != b.height) {
        std::printf("sizes differ: %dx%d and %dx%d\n", a.width, a.height, b.width, b.height);
        return 1;
    }
    long differing = 0;
    int largest = 0;
    for (std::size_t i = 0; i < a.rgb.size(); i += 3) {
        int worst = 0;
        for (int c = 0; c < 3; ++c) {
            int d = std::abs(static_cast<int>(a.rgb[i + c]) - static_cast<int>(b.rgb[i + c]));
            if (d > worst) worst = d;
        }
        if (worst > largest) largest = worst;
        if (worst > tolerance) ++differing;
    }
    std::printf("%ld of %d pixels differ by more than %d (largest difference %d)\n", differing,
                a.width * a.height, tolerance, largest);
    return differing <= allowed ? 0 : 1;
}

int main(int argc, char** argv) {
    std::string command = argc > 1 ? argv[1] : "";
    Picture a, b;
    if (command == "capture" && argc == 3) {
        Display* display = openDisplay();
        if (display == nullptr) return 1;
        bool captured = capture(display, a);
        XCloseDisplay(display);
        return captured && writePpm(argv[2], a) ? 0 : 1;
    }
    if (command == "wait-wm" && argc == 3) return waitForWindowManager(std::atoi(argv[2]));
    if (command == "fullscreen" && argc == 2) return fullScreen();
    if (command == "settle" && (argc == 4 || argc == 5)) {
        return settle(argv[2], std::atoi(argv[3]), argc == 5 ? argv[4] : nullptr);
    }
    if (command == "red" && argc == 3) {
        return readPpm(argv[2], a) ? countRed(a) : 1;
    }
    if (command == "compare" && argc == 6) {
        if (!readPpm(argv[2], a) || !readPpm(argv[3], b)) return 1;
        return compare(a, b, std::atoi(argv[4]), std::atol(argv[5]));
    }
    std::fprintf(stderr,
                 "usage: screen_tool capture OUT.ppm | settle OUT.ppm MS [BEFORE.ppm] | wait-wm MS "
                 "| fullscreen | red IN.ppm | compare A.ppm B.ppm TOL MAX\n");
    return 2;
}
