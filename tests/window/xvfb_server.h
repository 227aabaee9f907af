// The virtual X server of the window tests: Xvfb on a display number it picks itself, one screen
// of screenWidth x screenHeight at 24 bits, and the test's own connection to it. The server is
// set to die with the test process, so a crashed or timed-out test leaves no server behind (and
// the server's clients end with it).
#pragma once

#include <sys/types.h>

#include <string>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

constexpr int screenWidth = 1024;
constexpr int screenHeight = 768;

struct XvfbServer {
    pid_t pid = -1;
    int displayNumber = -1;
    Display* connection = nullptr;  // the first connection that got through, kept open
};

// Starts Xvfb and waits until it accepts a connection; false with the reason in *error.
bool startXvfb(XvfbServer* server, std::string* error);

// Closes the connection, then SIGTERM and waitpid; a server that does not end in time is killed.
void stopXvfb(XvfbServer* server);

// ":N" for a display number.
std::string displayName(int displayNumber);
