// The helper programs (the encoder) are started through the kit (kit/child.h), from an argument
// vector, never through a shell, each in a process group of its own, so that Ctrl-C on the
// terminal reaches only this program, which then stops it; and each asks for SIGTERM should this
// program die without stopping it. Here: how, and what a helper said.
#pragma once

#include <string>
#include <vector>

#include "kit/child.h"

// How the render starts a helper program with argv (argv[0] an absolute path): as the leader of
// a process group of its own, and asking for SIGTERM should the render die without stopping it.
ChildOptions helperOptions(std::vector<std::string> argv);

// The last line of a child's output that gives a reason ("...: No space left on device"), or else
// the last that says anything, without its markers of place and kind.
std::string lastMeaningfulLine(const std::string& text);
