// A private X server: Xvfb on a display number it picks itself, one screen of the given size at
// 24 bits, set to die with the thread that started it, so that a crashed or timed-out caller
// leaves no server behind.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

struct XvfbServer {
    pid_t pid = -1;
    int displayNumber = -1;
};

// Starts Xvfb and waits until it reports its display number, which it does once it accepts
// connections; false with the reason in *error. extraArgs go after its own ("-extension", "GLX").
bool startXvfb(int width, int height, XvfbServer* server, std::string* error,
               const std::vector<std::string>& extraArgs = {});

// The pipe's number in Xvfb, on which it writes its display number.
constexpr int xvfbReadyFd = 3;

// program (Xvfb's name or path) with one screen of width x height at 24 bits, the display number
// written to xvfbReadyFd, no TCP, and no reset when its last client leaves.
std::vector<std::string> xvfbArguments(const std::string& program, int width, int height);

// Reads "N\n" from the pipe Xvfb was given with -displayfd, which it writes once it accepts
// connections; -1 when it closed the pipe first, or after timeoutMs (-1: no limit of its own, for
// a caller whose own deadline bounds the wait).
int readDisplayNumber(int readFd, int timeoutMs);

// SIGTERM and waitpid; a server that does not end in time is killed.
void stopXvfb(XvfbServer* server);

// ":N" for a display number.
std::string displayName(int displayNumber);

// Connects to the display, retrying until timeoutMs has passed; nullptr then.
Display* connectToDisplay(int displayNumber, int timeoutMs);
