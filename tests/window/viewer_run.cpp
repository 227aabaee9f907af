// The shell enters the working directory name by name with physical, relative cd's (a path longer
// than PATH_MAX can be handed neither to chdir whole nor to a shell's logical cd) and then execs
// the command, so the pid it was started with is the viewer's. Windows are found by walking the
// tree from the root: with a window manager the viewer's window sits inside a frame, without one it
// is a child of the root.
#include "viewer_run.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>

#include "kit/child.h"
#include "kit/clock.h"
#include "kit/xvfb.h"

constexpr int stopGraceMs = 2000;

ViewerRun::ViewerRun() = default;

ViewerRun::~ViewerRun() {
    if (pid_ > 0) stopProcess(pid_, stopGraceMs);
}

// 'text' for the shell, whatever bytes it holds.
static std::string quoted(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

static std::string enterScript(const RunOptions& options) {
    std::string script = "cd -P / || exit 126";
    for (const auto& part : std::filesystem::path(options.directory).relative_path()) {
        script += " && cd -P -- " + quoted(part.string());
    }
    if (options.removeDirectory) script += " && rmdir -- " + quoted(options.directory);
    return script + " && exec \"$@\"";
}

// The viewer ends through exit() inside a GLUT callback while the GL driver still holds its
// buffers, so a sanitized build's leak report at exit would list only the driver's memory and
// turn the exit status to 1. Leak checks are left to the unit tests; memory errors still count.
static std::string sanitizerOptions() {
    const char* own = getenv("ASAN_OPTIONS");
    const std::string options = own != nullptr && *own != '\0' ? std::string(own) + ":" : "";
    return "ASAN_OPTIONS=" + options + "detect_leaks=0";
}

bool ViewerRun::start(int displayNumber, const RunOptions& options, std::string* error) {
    if (folder_.path().empty()) {
        *error = "no folder for the run's output";
        return false;
    }
    ChildOptions child;
    child.argv = {"/bin/sh", "-c", enterScript(options), "sh"};
    child.argv.insert(child.argv.end(), options.command.begin(), options.command.end());
    child.environment = {"DISPLAY=" + displayName(displayNumber), "LIBGL_ALWAYS_SOFTWARE=1",
                         sanitizerOptions()};
    child.environment.insert(child.environment.end(), options.extraEnv.begin(),
                             options.extraEnv.end());
    child.outputPath = folder_ / "stdout.txt";
    child.errorsPath = folder_ / "stderr.txt";
    title_ = options.command.empty() ? "" : options.command.back();
    pid_ = startChild(child, error);
    return pid_ > 0;
}

// ---- The window --------------------------------------------------------------------------------

static long windowPid(Display* connection, Window window) {
    const Atom wmPid = XInternAtom(connection, "_NET_WM_PID", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long remaining = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(connection, window, wmPid, 0, 1, False, XA_CARDINAL, &type, &format,
                           &count, &remaining, &data) == Success &&
        data != nullptr && count == 1) {
        pid = static_cast<long>(*reinterpret_cast<const unsigned long*>(data));
    }
    if (data != nullptr) XFree(data);
    return pid;
}

static bool titled(Display* connection, Window window, const std::string& title) {
    char* name = nullptr;
    const bool same = XFetchName(connection, window, &name) && name != nullptr && title == name;
    if (name != nullptr) XFree(name);
    return same;
}

// A viewable window below `parent`, at most `depth` levels down, that carries the pid, or else
// carries no pid and the title.
static Window findWindow(Display* connection, Window parent, long pid, const std::string& title,
                         int depth) {
    Window root = 0;
    Window up = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(connection, parent, &root, &up, &children, &count)) return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && found == 0; ++i) {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(connection, children[i], &attributes) ||
            attributes.map_state != IsViewable) {
            continue;
        }
        const long windowsPid = windowPid(connection, children[i]);
        if (windowsPid == pid || (windowsPid == -1 && titled(connection, children[i], title))) {
            found = children[i];
        } else if (depth > 1) {
            found = findWindow(connection, children[i], pid, title, depth - 1);
        }
    }
    if (children != nullptr) XFree(children);
    return found;
}

// A window can vanish between the query and the next request; that is no error for a poll.
static int ignoreXError(Display*, XErrorEvent*) { return 0; }

WindowPlace ViewerRun::place(Display* connection) const {
    WindowPlace place;
    XErrorHandler previous = XSetErrorHandler(ignoreXError);
    const Window root = DefaultRootWindow(connection);
    const Window window = pid_ > 0 ? findWindow(connection, root, pid_, title_, 3) : 0;
    XWindowAttributes attributes;
    Window child = 0;
    if (window != 0 && XGetWindowAttributes(connection, window, &attributes) &&
        XTranslateCoordinates(connection, window, root, 0, 0, &place.x, &place.y, &child)) {
        place.window = window;
        place.width = attributes.width;
        place.height = attributes.height;
    }
    XSync(connection, False);
    XSetErrorHandler(previous);
    return place;
}

bool ViewerRun::waitUntilDrawn(Display* connection, int timeoutMs, ScreenImage* picture,
                               std::string* error) {
    const long long deadline = monotonicMs() + timeoutMs;
    XWindowAttributes screen;
    XGetWindowAttributes(connection, DefaultRootWindow(connection), &screen);
    for (;;) {
        int status = 0;
        if (waitForExit(0, &status)) {
            *error = "the program ended during start-up (status " + std::to_string(status) +
                     "): " + standardError();
            return false;
        }
        const WindowPlace p = place(connection);
        if (p.window != 0 && p.x == 0 && p.y == 0 && p.width == screen.width &&
            p.height == screen.height) {
            break;
        }
        if (monotonicMs() >= deadline) {
            *error = "its window never covered the screen (" + std::to_string(p.width) + "x" +
                     std::to_string(p.height) + "+" + std::to_string(p.x) + "+" +
                     std::to_string(p.y) + ")";
            return false;
        }
        sleepMs(10);
    }
    const long long left = deadline - monotonicMs();
    return waitForDrawnScreen(connection, static_cast<int>(left > 0 ? left : 0), picture, error);
}

bool ViewerRun::waitForExit(int timeoutMs, int* status) {
    if (pid_ <= 0) return false;
    if (!::waitForExit(pid_, timeoutMs, status)) return false;
    pid_ = -1;
    return true;
}

bool ViewerRun::running() {
    int status = 0;
    return pid_ > 0 && !waitForExit(0, &status);
}

std::string ViewerRun::standardOutput() const { return readFile(folder_ / "stdout.txt"); }

std::string ViewerRun::standardError() const { return readFile(folder_ / "stderr.txt"); }
