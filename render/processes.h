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

// The child's descriptors: -1 stands for /dev/null. The extra ones become 3, 4, ... in order;
// nothing else of this process reaches the child.
struct ChildStreams {
    int input = -1;
    int output = -1;
    int errors = -1;
    std::vector<int> extra;
};

// Starts argv[0] (an absolute path) with argv, as the leader of a process group of its own; the
// pid, which is also the group's number, or -1 with the reason in error.
pid_t startChild(const std::vector<std::string>& argv, const ChildStreams& streams,
                 std::string& error);

// Whether the child has ended, waiting up to limitMs for it (-1: for as long as it takes). It is
// left unreaped, so that its number still names its group; also true when it is no child of ours.
bool childEnded(pid_t leader, int limitMs);

// Kills what is left of the child's process group and reaps all of it, the child with its
// *status (-1 when it was reaped elsewhere); false when some of the group is still there after a
// while. Whatever a process of the group held open (an output, a pipe) is closed once it returns.
// This process takes in its children's orphans, so all of the group is its to reap.
bool endGroup(pid_t leader, int* status);

// Whether DISPLAY names an X display; fails when it names one that does not answer in time.
bool displayGiven();

// Starts Xvfb with one screen of width x height at 24 bits on a display number it picks itself,
// registers it for stopping and returns its display, ":N"; fails with what it said otherwise.
std::string startVirtualScreen(const std::string& xvfb, int width, int height);

// How a child ended, for a message: "failed with exit status 1", "was ended by signal 9 (Killed)".
std::string describeExit(int waitStatus);

// The last line of a child's output that gives a reason ("...: No space left on device"), or else
// the last that says anything, without its markers of place and kind.
std::string lastMeaningfulLine(const std::string& text);
