// capture_screen OUTPUT.png [KEY...]: waits until a full-screen window on $DISPLAY shows a
// settled, non-blank picture, presses each KEY with xdotool (waiting for the picture to change
// and settle again), and writes the screen as read back from the X server to OUTPUT.png.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <png.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

// Takes a screenshot once the display has come to rest, optionally after a series of key presses.
// One Picture runs through main: settle fills it from repeated readScreen calls, first for the
// opening picture and again after each key, and writePng stores the last one. The waits compare
// whole pictures and take absolute deadlines on the clock of nowMs. Failure at any step ends the
// program with status 1 before a file is written, unless the writing itself fails; wrong usage
// gives 2.
extern char** environ;

constexpr int firstPictureTimeoutMs = 20000;
constexpr int keyChangeTimeoutMs = 2000;  // a key that changes nothing is let go after this
constexpr int settleMs = 300;             // unchanged this long counts as drawn
constexpr int pollStepMs = 15;

// ---- Time ----------------------------------------------------------------------------------

static long long nowMs() {
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    // The LL suffix makes the sum 64 bits wide; 12 s and 345678901 ns give 12345.
    return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

static void sleepMs(int ms) {
    // nanosleep rejects a nanosecond part of a full second or more, hence the split: 1500 ms
    // becomes 1 s and 500000000 ns.
    const timespec step = {ms / 1000, (ms % 1000) * 1000000L};
    nanosleep(&step, nullptr);
}

// ---- Reading the screen ----------------------------------------------------------------------

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<unsigned char> rgb;  // three bytes per pixel, rows from the top
};

// Gives the distance a masked channel must be shifted down: 0xff00 gives 8. The test for zero ends
// the loop for an empty mask, which would otherwise never show a set bit.
static int lowestBit(unsigned long mask) {
    int shift = 0;
    while (mask != 0 && (mask & 1UL) == 0) {
        mask >>= 1;
        ++shift;
    }
    return shift;
}

static Picture readScreen(Display* d) {
    XWindowAttributes root;
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    Picture picture;
    XImage* x =
        XGetImage(d, DefaultRootWindow(d), 0, 0, root.width, root.height, AllPlanes, ZPixmap);
    // A failed capture comes back with no pixels and size 0 x 0, which blank() accepts as blank,
    // so the first wait in main tries again.
    if (x == nullptr) return picture;
    picture.width = root.width;
    picture.height = root.height;
    const int shifts[3] = {lowestBit(x->red_mask), lowestBit(x->green_mask),
                           lowestBit(x->blue_mask)};
    const unsigned long masks[3] = {x->red_mask, x->green_mask, x->blue_mask};
    for (int y = 0; y < picture.height; ++y) {
        for (int px = 0; px < picture.width; ++px) {
            const unsigned long pixel = XGetPixel(x, px, y);
            for (int c = 0; c < 3; ++c) {
                // With a green mask of 0xff00, pixel 0x123456 is masked to 0x3400 and shifted by 8
                // to 0x34. Pushing red, green, blue in this order gives the layout writePng
                // expects.
                picture.rgb.push_back(static_cast<unsigned char>((pixel & masks[c]) >> shifts[c]));
            }
        }
    }
    XDestroyImage(x);
    return picture;
}

static bool blank(const Picture& p) {
    for (unsigned char c : p.rgb) {
        if (c != 0) return false;
    }
    return true;
}

// Whether a mapped top-level window covers the whole screen (the viewer after going full screen).
static bool fullScreenWindowShown(Display* d) {
    Window rootReturn = 0;
    Window parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(d, DefaultRootWindow(d), &rootReturn, &parent, &children, &count)) return false;
    XWindowAttributes root;
    XGetWindowAttributes(d, DefaultRootWindow(d), &root);
    bool found = false;
    for (unsigned int i = 0; i < count && !found; ++i) {
        XWindowAttributes a;
        // The children of the root have their position relative to the root, so x and y are screen
        // coordinates here. Only this top level is searched.
        found = XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable && a.x == 0 &&
                a.y == 0 && a.width == root.width && a.height == root.height;
    }
    if (children != nullptr) XFree(children);
    return found;
}

// Polls until the picture has not changed for settleMs; false on time-out.
static bool settle(Display* d, long long deadline, Picture* picture) {
    *picture = readScreen(d);
    // Start of the current unchanged stretch. Any differing capture restarts it, so an animation
    // that keeps moving runs into the deadline, and *picture is then the latest differing capture.
    long long sameSince = nowMs();
    while (nowMs() < deadline) {
        sleepMs(pollStepMs);
        Picture now = readScreen(d);
        if (now.rgb != picture->rgb) {
            *picture = std::move(now);
            sameSince = nowMs();
        } else if (nowMs() - sameSince >= settleMs) {
            return true;
        }
    }
    return false;
}

// ---- Keys ---------------------------------------------------------------------------------

static bool pressKey(const std::string& key) {
    // argv needs writable char pointers, so the words live in local strings that outlast the
    // spawn.
    std::string program = "xdotool";
    std::string command = "key";
    std::string name = key;
    char* argv[] = {program.data(), command.data(), name.data(), nullptr};
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv, environ) != 0) return false;
    int status = 0;
    // Waiting for xdotool to end means the key has been sent before main starts looking for a
    // change, and leaves no zombie behind.
    return waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// ---- Writing ------------------------------------------------------------------------------

static bool writePng(const Picture& p, const char* path) {
    // libpng requires the structure zeroed and its version set before the call.
    png_image image = {};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(p.width);
    image.height = static_cast<png_uint_32>(p.height);
    image.format = PNG_FORMAT_RGB;
    // A row stride of 0 tells libpng the rows are packed, as readScreen leaves them: a width of
    // 1024 means 3072 bytes per row.
    const bool ok = png_image_write_to_file(&image, path, 0, p.rgb.data(), 0, nullptr) != 0;
    if (!ok) std::fprintf(stderr, "capture_screen: %s\n", image.message);
    png_image_free(&image);
    return ok;
}

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: capture_screen OUTPUT.png [KEY...]\n");
        return 2;
    }
    Display* d = XOpenDisplay(nullptr);
    if (d == nullptr) {
        std::fprintf(stderr, "capture_screen: cannot open display %s\n", XDisplayName(nullptr));
        return 1;
    }
    // One deadline for all attempts; a blank picture that settles does not start the time again.
    const long long deadline = nowMs() + firstPictureTimeoutMs;
    Picture picture;
    bool drawn = false;
    while (!drawn && nowMs() < deadline) {
        // The window is checked first, since a bare root window would also settle. Blankness is
        // judged last, on the picture settle has just filled.
        drawn = fullScreenWindowShown(d) && settle(d, deadline, &picture) && !blank(picture);
        if (!drawn) sleepMs(pollStepMs);
    }
    if (!drawn) {
        std::fprintf(stderr, "capture_screen: no full-screen picture within %d ms\n",
                     firstPictureTimeoutMs);
        return 1;
    }
    // argv[1] is the output path, so the keys begin at 2.
    for (int i = 2; i < argc; ++i) {
        if (!pressKey(argv[i])) {
            std::fprintf(stderr, "capture_screen: xdotool key %s failed\n", argv[i]);
            return 1;
        }
        const Picture before = picture;
        // Without this wait settle could accept the old picture, if the viewer took longer than
        // settleMs to begin its redraw. A key without effect costs the full 2000 ms here plus at
        // least 300 ms in settle, and is no error.
        const long long keyDeadline = nowMs() + keyChangeTimeoutMs;
        while (nowMs() < keyDeadline && readScreen(d).rgb == before.rgb) sleepMs(pollStepMs);
        // Each key gets a fresh time limit, so a long list of keys does not use up the time of the
        // later ones.
        if (!settle(d, nowMs() + firstPictureTimeoutMs, &picture)) {
            std::fprintf(stderr, "capture_screen: picture did not settle after key %s\n", argv[i]);
            return 1;
        }
    }
    const bool written = writePng(picture, argv[1]);
    XCloseDisplay(d);
    return written ? 0 : 1;
}
