// Starting a helper program from its own argument vector, never through a shell, with the
// caller's environment merged with its own entries, and waiting for it or ending it by pid, or
// with its whole process group. Nothing here knows what the program is.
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
    int inputFd = -1;                      // stdin; -1: /dev/null
    std::string outputPath;                // stdout, truncated; empty: /dev/null
    int outputFd = -1;                     // stdout instead of outputPath (a pipe, say)
    std::string errorsPath;                // stderr, truncated; empty: /dev/null
    int errorsFd = -1;                     // stderr instead of errorsPath (a terminal, say)
    std::vector<std::pair<int, int>> passed;  // a descriptor of ours and its number in the child
    std::vector<int> closed;                  // of 0, 1 and 2: closed when it starts
    bool ownProcessGroup = false;  // as a shell's job: a signal to the group reaches it alone
    bool dieWithParent = false;    // SIGTERM when the calling thread ends first
    bool ownerMayWrite = false;    // the umask's owner bits cleared, for one that reads back
                                   // the files it writes
};

// The caller's environment without the names `own` or `dropped` give, then `own`, a later entry
// of a name replacing an earlier one.
std::vector<std::string> mergedEnvironment(const std::vector<std::string>& own,
                                           const std::vector<std::string>& dropped = {});

// The child's pid, or -1 with the reason in *error, "cannot run <program>: <the system's reason>"
// (the program not found, a file that cannot be opened, a working directory that cannot be
// entered, an exec that fails). It starts with no signal blocked and SIGPIPE and SIGXFSZ at their
// defaults, whatever the caller ignores or blocks; with ownProcessGroup its group exists once
// this returns.
pid_t startChild(const ChildOptions& options, std::string* error);

// Waits up to timeoutMs for pid to end and reaps it; false if it is still running. A pid that is
// no child of ours any more counts as ended, with status -1.
bool waitForExit(pid_t pid, int timeoutMs, int* status);

// SIGTERM, then SIGKILL when it has not ended within graceMs; always reaps.
void stopProcess(pid_t pid, int graceMs);

// Waits up to timeoutMs for pid to end and reaps it; when it has not, kills it (with wholeGroup,
// its process group) and reaps it, and returns false with *status -1.
bool finishChild(pid_t pid, int timeoutMs, bool wholeGroup, int* status);

// Whether the leader of a process group has ended, waiting up to limitMs for it (-1: for as long
// as it takes, for a caller whose own deadline bounds the wait). It is left unreaped, so that its
// number still names its group; also true when it is no child of ours.
bool childEnded(pid_t leader, int limitMs);

// Kills what is left of the leader's process group and reaps all of it, the leader with its
// *status (-1 when it was reaped elsewhere); false when some of the group is still there after a
// few seconds. Whatever a process of the group held open (an output, a pipe) is closed once it
// returns. All of the group is ours to reap only in a process that takes in its children's
// orphans (PR_SET_CHILD_SUBREAPER).
bool endGroup(pid_t leader, int* status);

// stopSignal to the whole group (and SIGCONT, for a stopped one), graceMs for its leader to end,
// then endGroup.
void stopGroup(pid_t leader, int stopSignal, int graceMs);

// How a child ended, for a message: "failed with exit status 1", "was ended by signal 9 (Killed)".
std::string describeExit(int waitStatus);

// Runs the program to its end within timeoutMs (then it is killed); its wait status, or -1 when
// it could not start or did not end, with the reason in *error.
int runChild(const ChildOptions& options, int timeoutMs, std::string* error);

// The absolute path of an executable regular file called name in an absolute folder of PATH (a
// folder of that name is passed over); empty if none.
std::string findOnPath(const std::string& name);

// Reads a whole file; empty when it cannot be read.
std::string readFile(const std::string& path);
