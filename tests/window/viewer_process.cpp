// The viewer's window is found through the window manager's client list and the _NET_WM_PID
// property GLUT sets on it; its geometry is read from the server.
#include "viewer_process.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <filesystem>

#include "child_process.h"
#include "xvfb_server.h"

#ifndef VIEWER_PATH
#error "VIEWER_PATH must name the built viewer"
#endif
#ifndef SAMPLE_DATA_PATH
#error "SAMPLE_DATA_PATH must name the sample data file"
#endif

// One budget for the whole start-up: finding the window and waiting for the picture share it.
constexpr int drawnTimeoutMs = 15000;
constexpr int stopGraceMs = 2000;

ViewerProcess::~ViewerProcess() {
    // The process is stopped before its folder goes, since its working directory and output files
    // are inside. A failed removal is ignored instead of thrown from the destructor.
    if (pid_ > 0) stopProcess(pid_, stopGraceMs);
    if (!root_.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
}

// The viewer ends through exit() inside a GLUT callback while the GL driver still holds its
// buffers, so a sanitized build's leak report at exit would list only the driver's memory and
// turn the exit status to 1. Leak checks are left to the unit tests; memory errors still count.
static std::string sanitizerOptions() {
    const char* own = getenv("ASAN_OPTIONS");
    // The caller's own settings are kept and the leak switch is put last, so it overrides an
    // earlier one: "verbosity=1" becomes "verbosity=1:detect_leaks=0".
    const std::string options = own != nullptr && *own != '\0' ? std::string(own) + ":" : "";
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

bool ViewerProcess::start(int displayNumber, bool withSampleData, std::string* error) {
    const char* tmp = getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/viewer-window-XXXXXX";
    // mkdtemp writes the unique name over the X's in place, so pattern must be a writable buffer
    // and holds the real path afterwards.
    if (mkdtemp(pattern.data()) == nullptr) {
        *error = "cannot make a temporary directory from " + pattern;
        return false;
    }
    // Stored before the steps that can fail, so that the destructor also removes the folder of a
    // start that stopped halfway.
    root_ = pattern;
    // A subdirectory of its own keeps the captured output out of the directory the viewer runs in.
    const std::string workDir = root_ + "/cwd";
    std::filesystem::create_directory(workDir);
    if (withSampleData) {
        std::error_code copyError;
        std::filesystem::copy_file(SAMPLE_DATA_PATH, workDir + "/dat.dat", copyError);
        if (copyError) {
            *error = "cannot copy " + std::string(SAMPLE_DATA_PATH) + ": " + copyError.message();
            return false;
        }
    }
    SpawnOptions options;
    options.argv = {VIEWER_PATH};
    // The second variable makes Mesa render in software, so the run needs no graphics hardware.
    options.extraEnv = {"DISPLAY=" + displayName(displayNumber), "LIBGL_ALWAYS_SOFTWARE=1",
                        sanitizerOptions()};
    options.workingDirectory = workDir;
    options.stdoutPath = root_ + "/stdout.txt";
    options.stderrPath = root_ + "/stderr.txt";
    pid_ = spawnProcess(options, error);
    return pid_ > 0;
}

// The client windows the window manager lists, as an owned copy.
static std::vector<Window> managedWindows(Display* connection) {
    const Atom clientList = XInternAtom(connection, "_NET_CLIENT_LIST", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    std::vector<Window> windows;
    // The length 1024 counts 32-bit items, so at most 1024 windows are read. Xlib hands format 32
    // data over as an array of C longs, even where a long has 64 bits, hence the cast below.
    if (XGetWindowProperty(connection, DefaultRootWindow(connection), clientList, 0, 1024, False,
                           XA_WINDOW, &type, &format, &count, &remaining, &data) == Success &&
        data != nullptr && format == 32) {
        const unsigned long* ids = reinterpret_cast<const unsigned long*>(data);
        windows.assign(ids, ids + count);
    }
    if (data != nullptr) XFree(data);
    return windows;
}

static long windowPid(Display* connection, Window window) {
    const Atom wmPid = XInternAtom(connection, "_NET_WM_PID", False);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    // Stays -1 when the window carries no such property or the query fails.
    long pid = -1;
    if (XGetWindowProperty(connection, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && count == 1) {
        pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
}

// A window can vanish between the list and the query; that is no error for a poll.
static int ignoreXError(Display*, XErrorEvent*) { return 0; }

WindowGeometry ViewerProcess::windowGeometry(Display* connection) const {
    WindowGeometry geometry;
    // Xlib's default handler ends the whole process on a protocol error. The handler is global to
    // the process, so the previous one is put back before returning.
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    for (Window window : managedWindows(connection)) {
        if (windowPid(connection, window) != pid_) continue;
        XWindowAttributes attributes;
        Window child = 0;
        // A window's own x and y are relative to its parent, which may be a window manager's
        // frame, so its corner is translated to root coordinates. If the window has vanished by
        // now, found stays false.
        if (!XGetWindowAttributes(connection, window, &attributes) ||
            !XTranslateCoordinates(connection, window, DefaultRootWindow(connection), 0, 0,
                                   &geometry.x, &geometry.y, &child)) {
            continue;
        }
        geometry.found = true;
        geometry.viewable = attributes.map_state == IsViewable;
        geometry.width = attributes.width;
        geometry.height = attributes.height;
        break;
    }
    // Waits for the server to deal with the requests sent so far, so that their errors arrive
    // while ignoreXError is still installed.
    XSync(connection, False);
    XSetErrorHandler(previous);
    return geometry;
}

static bool coversScreen(const WindowGeometry& g) {
    return g.viewable && g.x == 0 && g.y == 0 && g.width == screenWidth && g.height == screenHeight;
}

static std::string describe(const WindowGeometry& g) {
    if (!g.found) return "no window of the viewer";
    return std::string(g.viewable ? "viewable" : "unmapped") + " window " +
           std::to_string(g.width) + "x" + std::to_string(g.height) + "+" + std::to_string(g.x) +
           "+" + std::to_string(g.y);
}

bool ViewerProcess::waitUntilDrawn(Display* connection, ScreenImage* picture, std::string* error) {
    const long long deadline = monotonicMs() + drawnTimeoutMs;
    WindowGeometry geometry;
    for (;;) {
        int status = 0;
        // A time-out of 0 only polls. Looking for an exit first in each round reports a viewer
        // that died at once, with its error output, instead of after the full time-out; even an
        // exit with status 0 counts as a failure here.
        if (waitForExit(0, &status)) {
            *error = "the viewer ended during start-up (status " + std::to_string(status) +
                     "): " + standardError();
            return false;
        }
        geometry = windowGeometry(connection);
        if (coversScreen(geometry)) break;
        // Tested after the window was looked at, so a window that is ready in the last round still
        // counts. The geometry of that round goes into the message.
        if (monotonicMs() >= deadline) {
            *error = "the viewer's window never covered the screen: " + describe(geometry);
            return false;
        }
        const timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
    // The picture gets what the window left over: a window that covers the screen after 4 seconds
    // leaves about 11000 ms. The value is clamped because the deadline may have passed since the
    // last test.
    const long long left = deadline - monotonicMs();
    return waitForDrawnScreen(connection, static_cast<int>(left > 0 ? left : 0), picture, error);
}

bool ViewerProcess::waitForExit(int timeoutMs, int* status) {
    if (pid_ <= 0) return false;
    // The leading :: selects the free function; without it the name would find this member.
    if (!::waitForExit(pid_, timeoutMs, status)) return false;
    // Once the exit is collected the system may give the pid to another process. Forgetting it
    // keeps the destructor from stopping a stranger, and later calls return false without touching
    // *status.
    pid_ = -1;
    return true;
}

// The file lies in the run's folder, so it can be read after the viewer has ended but only while
// this object lives.
std::string ViewerProcess::standardOutput() const { return readFile(root_ + "/stdout.txt"); }

std::string ViewerProcess::standardError() const { return readFile(root_ + "/stderr.txt"); }
