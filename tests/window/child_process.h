// Starting the helper programs of the window tests (window manager, viewer, xdotool) with their
// own argument vector, environment and working directory, and ending them by pid. The X server
// has its own starter, because it must also die with the test.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

struct SpawnOptions {
    std::vector<std::string> argv;      // argv[0] is looked up on PATH unless it holds a slash
    std::vector<std::string> extraEnv;  // "NAME=value", replacing the test's own NAME
    std::string workingDirectory;       // empty: the test's own
    std::string stdoutPath;             // empty: /dev/null
    std::string stderrPath;             // empty: /dev/null
};

// The child's pid, or -1 with the reason in *error.
pid_t spawnProcess(const SpawnOptions& options, std::string* error);

// Waits up to timeoutMs for pid to end and reaps it; false if it is still running.
bool waitForExit(pid_t pid, int timeoutMs, int* status);

// SIGTERM, then SIGKILL when it has not ended within graceMs; always reaps.
void stopProcess(pid_t pid, int graceMs);

// Milliseconds on a clock that only moves forward, for the polling loops.
long long monotonicMs();

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
