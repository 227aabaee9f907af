// The helper programs, the private X server and the encoder, are started through the kit
// (kit/child.h), from an argument vector, never through a shell, each in a process group of its
// own, so that Ctrl-C on the terminal reaches only this program, which then stops it; and each
// asks for SIGTERM should this program die without stopping it. Here: how, the X display, and
// what a helper said.
#pragma once

#include <string>
#include <vector>

#include "kit/child.h"

// How the render starts a helper program with argv (argv[0] an absolute path): as the leader of
// a process group of its own, and asking for SIGTERM should the render die without stopping it.
ChildOptions helperOptions(std::vector<std::string> argv);

// Whether DISPLAY names an X display; fails when it names one that does not answer in time.
bool displayGiven();

// Starts Xvfb with one screen of width x height at 24 bits on a display number it picks itself,
// registers it for stopping and returns its display, ":N"; fails with what it said otherwise.
std::string startVirtualScreen(const std::string& xvfb, int width, int height);

// The last line of a child's output that gives a reason ("...: No space left on device"), or else
// the last that says anything, without its markers of place and kind.
std::string lastMeaningfulLine(const std::string& text);
