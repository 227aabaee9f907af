// screen_tool: the X display's screen for the scripts (the README's screenshot, the Windows test
// under Wine): the whole root window as the X server holds it, written as PNG or binary PPM, the
// waits for a settled picture, and a pixel-by-pixel comparison of two pictures. It knows nothing
// of the viewer but the colour of its marker.
//   screen_tool shot OUT.png [KEY...]
//       waits for a full-screen window with a settled, non-blank picture, presses each KEY with
//       xdotool (waiting for the picture to change and settle again), and writes the screen
//   screen_tool capture OUT.ppm          the root window of $DISPLAY
//   screen_tool settle OUT.ppm MS [BEFORE.ppm]
//       waits at most MS milliseconds for a picture that shows something, differs from BEFORE
//       and stays the same for a while, and writes it (the last capture on time-out)
//   screen_tool wait-wm MS               waits for a window manager to announce itself
//   screen_tool fullscreen               exit 0 when a viewable window covers exactly the screen
//   screen_tool red IN.ppm               count and centre of the marker's red pixels
//   screen_tool compare A.ppm B.ppm TOL MAX
//       exit 0 when at most MAX pixels differ by more than TOL in some channel
#include <X11/Xlib.h>
#include <png.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "kit/child.h"
#include "kit/clock.h"
#include "kit/screen.h"

constexpr int settleMs = 300;  // unchanged this long counts as settled
constexpr int pollStepMs = 15;
constexpr int shotTimeoutMs = 20000;      // the first picture, and each after a key
constexpr int keyChangeTimeoutMs = 2000;  // a key that changes nothing is let go after this
constexpr int xdotoolTimeoutMs = 10000;

// ---- The screen -------------------------------------------------------------------------------

static Display* openDisplay() {
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) {
        std::fprintf(stderr, "screen_tool: cannot open display %s\n", XDisplayName(nullptr));
    }
    return display;
}

static bool showsSomething(const ScreenImage& picture) {
    for (unsigned char value : picture.rgb) {
        if (value != 0) return true;
    }
    return false;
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

static bool fullScreenWindowShown(Display* display) {
    const Window root = DefaultRootWindow(display);
    XWindowAttributes attributes;
    XGetWindowAttributes(display, root, &attributes);
    return coversScreen(display, root, 0, attributes.width, attributes.height);
}

// Polls until a settled picture shows something and differs from `before` (empty: any);
// false on time-out, *picture then the last capture.
static bool settledPicture(Display* display, const ScreenImage& before, int timeoutMs,
                           ScreenImage* picture) {
    const long long deadline = monotonicMs() + timeoutMs;
    for (;;) {
        const long long left = deadline - monotonicMs();
        if (left <= 0 ||
            !waitForSettledScreen(display, settleMs, static_cast<int>(left), picture)) {
            return false;
        }
        if (showsSomething(*picture) && picture->rgb != before.rgb) return true;
        sleepMs(pollStepMs);
    }
}

// ---- Files ------------------------------------------------------------------------------------

static bool writePng(const ScreenImage& p, const char* path) {
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    const bool ok = png_image_write_to_file(&image, path, 0, p.rgb.data(), 0, nullptr) != 0;
    if (!ok) std::fprintf(stderr, "screen_tool: %s\n", image.message);
    png_image_free(&image);
    return ok;
}

static bool writePpm(const char* path, const ScreenImage& picture) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    std::fprintf(file, "P6\n%d %d\n255\n", picture.width, picture.height);
    bool written =
        std::fwrite(picture.rgb.data(), 1, picture.rgb.size(), file) == picture.rgb.size();
    return std::fclose(file) == 0 && written;
}

static bool readPpm(const char* path, ScreenImage& picture) {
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

// ---- Subcommands ------------------------------------------------------------------------------

static bool pressKey(const std::string& key) {
    ChildOptions xdotool;
    xdotool.argv = {"xdotool", "key", key};
    std::string error;
    const int status = runChild(xdotool, xdotoolTimeoutMs, &error);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

static int shot(const char* out, char** keys, int keyCount) {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    const long long deadline = monotonicMs() + shotTimeoutMs;
    ScreenImage picture;
    bool drawn = false;
    while (!drawn && monotonicMs() < deadline) {
        drawn = fullScreenWindowShown(display) &&
                settledPicture(display, {}, static_cast<int>(deadline - monotonicMs()), &picture);
        if (!drawn) sleepMs(pollStepMs);
    }
    if (!drawn) {
        std::fprintf(stderr, "screen_tool: no full-screen picture within %d ms\n", shotTimeoutMs);
        return 1;
    }
    for (int i = 0; i < keyCount; ++i) {
        if (!pressKey(keys[i])) {
            std::fprintf(stderr, "screen_tool: xdotool key %s failed\n", keys[i]);
            return 1;
        }
        const ScreenImage before = picture;
        const long long keyDeadline = monotonicMs() + keyChangeTimeoutMs;
        while (monotonicMs() < keyDeadline && captureScreen(display).rgb == before.rgb) {
            sleepMs(pollStepMs);
        }
        if (!waitForSettledScreen(display, settleMs, shotTimeoutMs, &picture)) {
            std::fprintf(stderr, "screen_tool: picture did not settle after key %s\n", keys[i]);
            return 1;
        }
    }
    XCloseDisplay(display);
    return writePng(picture, out) ? 0 : 1;
}

static int capture(const char* out) {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    const ScreenImage picture = captureScreen(display);
    XCloseDisplay(display);
    if (picture.rgb.empty()) std::fprintf(stderr, "screen_tool: XGetImage failed\n");
    return !picture.rgb.empty() && writePpm(out, picture) ? 0 : 1;
}

static int settle(const char* out, int timeoutMs, const char* beforePath) {
    ScreenImage before;
    if (beforePath != nullptr && !readPpm(beforePath, before)) return 1;
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    ScreenImage last;
    const bool settled = settledPicture(display, before, timeoutMs, &last);
    XCloseDisplay(display);
    if (!writePpm(out, last)) return 1;
    if (!settled) std::printf("the picture did not settle within %d ms\n", timeoutMs);
    return settled ? 0 : 1;
}

static int waitForWindowManager(int timeoutMs) {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    const long long deadline = monotonicMs() + timeoutMs;
    bool announced = windowManagerAnnounced(display);
    while (!announced && monotonicMs() < deadline) {
        sleepMs(50);
        announced = windowManagerAnnounced(display);
    }
    XCloseDisplay(display);
    return announced ? 0 : 1;
}

static int fullScreen() {
    Display* display = openDisplay();
    if (display == nullptr) return 1;
    const bool covered = fullScreenWindowShown(display);
    XCloseDisplay(display);
    return covered ? 0 : 1;
}

// The marker is drawn in pure red and lit: its pixels are clearly red, with little green and blue
// beside the red (the specular highlight aside). Nothing else in the scene is red.
static bool isMarkerRed(const unsigned char* p) {
    return p[0] >= 96 && p[1] < p[0] / 3 && p[2] < p[0] / 3;
}

static int countRed(const ScreenImage& picture) {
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

static int compare(const ScreenImage& a, const ScreenImage& b, int tolerance, long allowed) {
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
    const std::string command = argc > 1 ? argv[1] : "";
    ScreenImage a, b;
    if (command == "shot" && argc >= 3) return shot(argv[2], argv + 3, argc - 3);
    if (command == "capture" && argc == 3) return capture(argv[2]);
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
                 "usage: screen_tool shot OUT.png [KEY...] | capture OUT.ppm | settle OUT.ppm MS "
                 "[BEFORE.ppm] | wait-wm MS | fullscreen | red IN.ppm | compare A.ppm B.ppm TOL "
                 "MAX\n");
    return 2;
}
