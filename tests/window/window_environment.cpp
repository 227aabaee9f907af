// Start order: X server, the test's connection, window manager; stop order the reverse. Without
// a window manager GLUT's full-screen request has no one to answer it, and its fallback (which
// assumes a decorated, reparented window) moves the window off the screen's origin. evilwm is
// tiny, needs no configuration, honours the EWMH full-screen state, and is ready once it has
// announced itself on the root window.
#include "window_environment.h"

#include <X11/Xlib.h>

#include "kit/child.h"
#include "kit/clock.h"
#include "kit/screen.h"
#include "kit/xvfb.h"

constexpr int connectTimeoutMs = 10000;
constexpr int windowManagerReadyMs = 10000;
constexpr int stopGraceMs = 3000;

static XvfbServer server;
static Display* connection = nullptr;
static pid_t windowManagerPid = -1;
static std::string setUpError = "the window test environment was not set up";

const std::string& windowEnvironmentError() { return setUpError; }

int testDisplayNumber() { return server.displayNumber; }

Display* testConnection() { return connection; }

// The window manager's pid, or -1 with the reason in *error.
static pid_t startWindowManager(std::string* error) {
    ChildOptions options;
    // "fixed" is built into the X server, so no font package is needed for evilwm's labels.
    options.argv = {"evilwm", "-fn", "fixed"};
    options.environment = {"DISPLAY=" + displayName(server.displayNumber)};
    const pid_t pid = startChild(options, error);
    if (pid < 0) return -1;
    const long long deadline = monotonicMs() + windowManagerReadyMs;
    while (!windowManagerAnnounced(connection)) {
        int status = 0;
        if (waitForExit(pid, 0, &status)) {
            *error = "evilwm ended at start-up (status " + std::to_string(status) + ")";
            return -1;
        }
        if (monotonicMs() >= deadline) {
            *error = "evilwm did not announce itself on the root window";
            stopProcess(pid, stopGraceMs);
            return -1;
        }
        sleepMs(10);
    }
    return pid;
}

void WindowEnvironment::SetUp() {
    std::string error;
    if (!startXvfb(screenWidth, screenHeight, &server, &error)) {
        setUpError = error;
    } else if ((connection = connectToDisplay(server.displayNumber, connectTimeoutMs)) == nullptr) {
        setUpError = "Xvfb on " + displayName(server.displayNumber) + " does not answer";
    } else if (withWindowManager_) {
        windowManagerPid = startWindowManager(&error);
        setUpError = windowManagerPid > 0 ? "" : error;
    } else {
        setUpError = "";
    }
    if (!setUpError.empty()) ADD_FAILURE() << setUpError;
}

void WindowEnvironment::TearDown() {
    if (windowManagerPid > 0) stopProcess(windowManagerPid, stopGraceMs);
    windowManagerPid = -1;
    if (connection != nullptr) XCloseDisplay(connection);
    connection = nullptr;
    if (server.pid > 0) stopXvfb(&server);
}
