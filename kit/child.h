// Starting a helper program from its own argument vector, never through a shell, with the
// caller's environment merged with its own entries, and waiting for it or ending it by pid.
// Nothing here knows what the program is.
#pragma once

#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

struct ChildOptions {
    std::vector<std::string> argv;         // argv[0] is looked up on PATH unless it holds a slash
    std::vector<std::string> environment;  // "NAME=value", replacing the caller's NAME
    std::vector<std::string> dropped;      // "NAME=": not inherited, unless environment sets it
    std::string workingDirectory;          // empty: the caller's own
    int workingDirectoryFd = -1;           // in place of workingDirectory, for one too deep to name
    std::string outputPath;                // stdout, truncated; empty: /dev/null
    std::string errorsPath;                // stderr, truncated; empty: /dev/null
    int errorsFd = -1;                     // stderr instead of errorsPath (a terminal, say)
    std::vector<std::pair<int, int>> passed;  // a descriptor of ours and its number in the child
    std::vector<int> closed;                  // of 0, 1 and 2: closed when it starts
    bool ownProcessGroup = false;  // as a shell's job: a signal to the group reaches it alone
    bool dieWithParent = false;    // SIGTERM when the calling thread ends first
};

// The caller's environment without the names `own` or `dropped` give, then `own`, a later entry
// of a name replacing an earlier one.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& own,
                                           const std::vector<std::string>& dropped = {});

// The child's pid, or -1 with the reason in *error (the program not found, a file that cannot be
// opened, a working directory that cannot be entered).
pid_t startChild(const ChildOptions& options, std::string* error);

// Waits up to timeoutMs for pid to end and reaps it; false if it is still running. A pid that is
// no child of ours any more counts as ended, with status -1.
bool waitForExit(pid_t pid, int timeoutMs, int* status);

// SIGTERM, then SIGKILL when it has not ended within graceMs; always reaps.
void stopProcess(pid_t pid, int graceMs);

// Runs the program to its end within timeoutMs (then it is killed); its wait status, or -1 when
// it could not start or did not end, with the reason in *error.
int runChild(const ChildOptions& options, int timeoutMs, std::string* error);

// The absolute path of an executable called name in an absolute folder of PATH; empty if none.
std::string findOnPath(const std::string& name);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
