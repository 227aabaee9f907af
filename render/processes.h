// Finding and starting the helper programs: the private X server and the encoder. A child is
// started from an argument vector with fork and exec, never through a shell, in a process group of
// its own, so that Ctrl-C on the terminal reaches only this program, which then stops it; and it
// asks for SIGTERM should this program die without stopping it.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

// The absolute path of an executable file called name in a folder of PATH; empty when none.
std::string findExecutable(const char* name);

struct ChildStreams {
    int input = -1;          // the child's stdin; -1 for /dev/null
    bool showErrors = true;  // stderr to ours; otherwise, like stdout, to /dev/null
    int inherited = -1;      // one more descriptor the child keeps open (-1: none)
};

// Starts argv[0] (an absolute path) with argv; the pid, or -1 with the reason in error.
pid_t startChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 std::string& error);

// Whether DISPLAY names an X server that answers.
bool displayAvailable();

// Starts Xvfb with one screen of width x height at 24 bits on a display number it picks itself
// and registers it for stopping; false with the reason in error. display receives ":N".
bool startVirtualScreen(const std::string& xvfb, int width, int height, std::string& display,
                        std::string& error);
