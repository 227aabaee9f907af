// evilwm: tiny, no configuration, and it honours the EWMH full-screen state that GLUT asks for.
// It is ready once _NET_SUPPORTING_WM_CHECK appears on the root window.
#include "window_manager.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <time.h>

#include "child_process.h"
#include "xvfb_server.h"

constexpr int readyTimeoutMs = 10000;
constexpr int stopGraceMs = 3000;

static bool announced(Display* connection) {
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
    return result == Success && type == XA_WINDOW && count == 1;
}

pid_t startWindowManager(Display* connection, int displayNumber, std::string* error) {
    SpawnOptions options;
    // "fixed" is built into the X server, so no font package is needed for evilwm's labels.
    options.argv = {"evilwm", "-fn", "fixed"};
    options.extraEnv = {"DISPLAY=" + displayName(displayNumber)};
    const pid_t pid = spawnProcess(options, error);
    if (pid < 0) return -1;
    const long long deadline = monotonicMs() + readyTimeoutMs;
    while (!announced(connection)) {
        int status = 0;
        if (waitForExit(pid, 0, &status)) {
            *error = "evilwm ended at start-up (status " + std::to_string(status) + ")";
            return -1;
        }
        if (monotonicMs() >= deadline) {
            *error = "evilwm did not announce itself on the root window";
            stopWindowManager(pid);
            return -1;
        }
        const timespec step = {0, 10 * 1000000L};
        nanosleep(&step, nullptr);
    }
    return pid;
}

void stopWindowManager(pid_t pid) { stopProcess(pid, stopGraceMs); }
