// The whole of orbit-viewer-render, from its command line to its exit: the program's main is this
// and nothing else, so that everything the render does is in its library.
#pragma once

// Renders what argv asks for. Returns the exit status for --help, --version, --check and a bad
// command line; a render ends the process itself, with status 0 once its output is named, or
// through fail() (status 1) or the signal that stopped it.
int runRender(int argc, char** argv);
