// Start order: X server (with the test's connection), window manager; stop order the reverse.
#include "window_environment.h"

#include "window_manager.h"
#include "xvfb_server.h"

static XvfbServer server;
static pid_t windowManagerPid = -1;
static std::string setUpError = "the window test environment was not set up";

const std::string& windowEnvironmentError() { return setUpError; }

int testDisplayNumber() { return server.displayNumber; }

Display* testConnection() { return server.connection; }

void WindowEnvironment::SetUp() {
    std::string error;
    if (!startXvfb(&server, &error)) {
        setUpError = error;
    } else {
        windowManagerPid = startWindowManager(server.connection, server.displayNumber, &error);
        setUpError = windowManagerPid > 0 ? "" : error;
    }
    if (!setUpError.empty()) ADD_FAILURE() << setUpError;
}

void WindowEnvironment::TearDown() {
    if (windowManagerPid > 0) stopWindowManager(windowManagerPid);
    windowManagerPid = -1;
    if (server.pid > 0) stopXvfb(&server);
}
