// The processes the benchmark drives, through the kit: a private Xvfb (kit/xvfb.h), one run of a
// GLUT program with the swap probe preloaded, timed from just before its exec to the swaps the
// probe reports, and a plain program run to its end. Every one is started from an argument vector,
// never through a shell.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/xvfb.h"

struct ProgramRun {
    std::string program;                   // path of the executable
    std::string workDir;                   // where it starts
    int frames = 0;                        // redrawn frames after the first full-screen swap
    std::vector<std::string> environment;  // "NAME=value", replacing inherited ones
    std::vector<std::string> launcher;     // words before the program, e.g. valgrind's
    int timeoutSeconds = 60;
};

struct RunResult {
    bool ok = false;
    std::string error;
    double firstSwapMs = 0;  // exec to the first full-screen swap, of which
    double startUpMs = 0;    // exec to glutMainLoop,
    double windowMs = 0;     // glutMainLoop to the display callback of that swap,
    double drawMs = 0;       // and that display callback up to the swap's return
    double frameMs = 0;      // per redrawn frame after it
    long peakRssKiB = 0;     // the process's peak resident set (meaningless under valgrind)
    std::string renderer;    // GL_RENDERER as the program saw it
    std::string window;      // "WxH" at the last swap
};

RunResult runProgram(const ProgramRun& run, const XvfbServer& server, const std::string& probe);

// Runs argv[0] (looked up on PATH) with the arguments argv, no shell between, to its end (killed
// after an hour), with its output to /dev/null; false, with the reason in error, unless it exits
// with status 0.
bool runToCompletion(const std::vector<std::string>& argv, std::string& error);
