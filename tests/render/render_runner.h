// Running orbit-viewer-render as a user does from a terminal: its own argument vector, in a process
// group of its own (as a shell runs a foreground job, so a signal to the group is Ctrl-C), in a
// chosen working directory, with DISPLAY emptied unless the test names one, so that it starts its
// own Xvfb. What it prints is kept. Also: PNG reading and the process table.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <string>
#include <utility>
#include <vector>

#include "kit/child.h"  // readFile, findOnPath
#include "kit/clock.h"
#include "kit/folder.h"

#ifndef RENDER_PATH
#error "RENDER_PATH must name the built orbit-viewer-render"
#endif
#ifndef SAMPLE_DATA_PATH
#error "SAMPLE_DATA_PATH must name the sample data file"
#endif

struct RenderCommand {
    RenderCommand(std::vector<std::string> arguments = {}, std::string folder = {},
                  std::vector<std::string> environment = {})
        : args(std::move(arguments)),
          workingDirectory(std::move(folder)),
          extraEnv(std::move(environment)) {}

    std::vector<std::string> args;      // after the program's name
    std::string workingDirectory;       // empty: the test's own
    std::vector<std::string> extraEnv;  // "NAME=value", replacing the test's own NAME
    std::vector<std::string> prefix;    // a program it is started through (prlimit, setpriv...)
    std::string program;                // in place of the built render (a copy of it, say)
    std::vector<int> closed;            // of 0, 1 and 2: closed when it starts
    int inputFd = -1;                   // its stdin; -1: /dev/null
    int workingDirectoryFd = -1;        // in place of workingDirectory, for one too deep to name
    int errorsFd = -1;                  // its stderr instead of a log file (a terminal, say)
};

struct RenderRun {
    int waitStatus = -1;  // as waitpid reports it; -1 when it could not be run or did not end
    std::string out;
    std::string err;
};

// The fixture of a table of render cases: the case as c, and a fresh folder to render in.
template <typename Case>
class CaseWithFolder : public testing::TestWithParam<Case> {
   protected:
    const Case& c = this->GetParam();
    TemporaryFolder folder;
};

// Starts orbit-viewer-render; its pid, which is also its process group, or -1. stdout and stderr go
// to files in logDirectory.
pid_t startRender(const RenderCommand& command, const std::string& logDirectory);

// Waits up to timeoutMs for it to end and collects what it printed; a run that does not end is
// killed and reported with waitStatus -1.
RenderRun finishRender(pid_t pid, const std::string& logDirectory, int timeoutMs);

// Starts and finishes it.
RenderRun runRender(const RenderCommand& command);

// setpriv's arguments that run what follows as user nobody (root only).
extern const std::vector<std::string> asNobody;

// The render as user nobody runs it: from a copy in a folder that nobody may enter, since the
// build may lie in a home folder closed to other users (root's is).
class RenderForNobody {
   public:
    RenderForNobody();
    // Whether the copy was made; the reason in error() otherwise.
    bool ready() const { return error_.empty(); }
    const std::string& error() const { return error_; }
    // Has the command run the copy as nobody.
    void runAsNobody(RenderCommand& command) const;

   private:
    TemporaryFolder folder_;
    std::string error_;
};

// Runs another program, found on PATH, with the test's own environment, to its end.
RenderRun runTool(const std::vector<std::string>& argv);

// Starts another program, found on PATH, as runTool does; finish it with finishRender.
pid_t startProgram(const std::vector<std::string>& argv, const std::string& logDirectory);

// Waits up to timeoutMs for the test's children (helpers orphaned by a killed render) to end by
// themselves, then stops and reaps whatever is left; returns the names of those left.
std::vector<std::string> leftoversAfter(int timeoutMs);

// An 8-bit RGB PNG file's size and pixels, rows from the top; false with the reason otherwise.
bool readPng(const std::string& path, int* width, int* height, std::vector<unsigned char>* rgb,
             std::string* error);

// Whether path is such a file, whole; the reason when not.
testing::AssertionResult isPng(const std::string& path);

// An 8-bit RGB or RGBA PNG file as RGBA, rows from the top, with its resolution.
struct PngImage {
    int width = 0;
    int height = 0;
    bool hasAlpha = false;              // the file has an alpha channel
    int dotsPerMetre = 0;               // its pHYs chunk, when in dots per metre alike both ways
    std::vector<unsigned char> pixels;  // RGBA
};
bool readPngWithAlpha(const std::string& path, PngImage* image, std::string* error);

// The processes whose parent is pid, with their command names (as in /proc/PID/comm).
std::vector<std::pair<pid_t, std::string>> childrenOf(pid_t pid);

// Waits until the render has children of each of these names (its helpers running); false when
// they did not all start in time.
bool waitForHelpers(pid_t render, const std::vector<std::string>& names);

// The test process takes in the orphans of every render it starts (it is their subreaper), so a
// helper that outlives its render, running or not yet reaped, turns up as the test's own child.
// Returns the names of all the test's children, which it then stops and reaps; call it only
// while the test has no children of its own.
std::vector<std::string> reapLeftovers();

// Its exit status; -1 when it did not exit (a signal ended it, or it could not be run).
int exitCode(const RenderRun& run);

// Whether text is exactly one line, with its line end.
bool isOneLine(const std::string& text);

// The run exited with status, saying why in one line on stderr that holds says.
testing::AssertionResult failedInOneLine(const RenderRun& run, int status, const std::string& says);

// ffprobe's decoded frame count, size and frame rate of a movie, as "width,height,rate,frames".
std::string probeMovie(const std::string& movie);
