// viewer-render: pictures and movies of the viewer's frames, without a display. It runs the
// viewer's own start-up sequence (data, geometry, window, GL state, callbacks) and takes over only
// the main loop, where it presses the keys that reach each frame and reads the frame as it is
// drawn.
#include <GL/freeglut.h>  // glutExit
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/viewer_state.h"
#include "render/capture.h"
#include "render/cleanup.h"
#include "render/options.h"
#include "render/output.h"
#include "render/processes.h"

// The viewer's main (app/main.cpp), compiled into this program under another name.
int viewerMain(int argc, char** argv);

static RenderJob job;
static Output output;
static std::string ffmpeg;
static std::string workingDirectory;  // while the data file is staged elsewhere
static std::string stagedFolder;
static std::string stagedLink;

// ---- The data file --------------------------------------------------------------------------

// The loader reads "dat.dat" in the working directory, so a file given by path is offered to it
// there: as a link of that name in a private folder that is the working directory while it loads.
static void stageDataFile(const std::string& path) {
    char* here = getcwd(nullptr, 0);
    if (here == nullptr)
        fail(std::string("cannot name the working directory: ") + std::strerror(errno));
    workingDirectory = here;
    std::free(here);
    const std::string target = path[0] == '/' ? path : workingDirectory + "/" + path;

    const char* tmp = std::getenv("TMPDIR");
    std::string pattern =
        std::string(tmp != nullptr && tmp[0] == '/' ? tmp : "/tmp") + "/viewer-render-XXXXXX";
    if (mkdtemp(pattern.data()) == nullptr) {
        fail("cannot make a temporary folder for the data file: " +
             std::string(std::strerror(errno)));
    }
    stagedFolder = pattern;
    registerTemporaryDirectory(stagedFolder);
    stagedLink = stagedFolder + "/dat.dat";
    if (symlink(target.c_str(), stagedLink.c_str()) != 0) {
        fail("cannot link the data file: " + std::string(std::strerror(errno)));
    }
    registerTemporaryFile(stagedLink);
    if (chdir(stagedFolder.c_str()) != 0) {
        fail("cannot enter " + stagedFolder + ": " + std::strerror(errno));
    }
}

static void unstageDataFile() {
    if (stagedFolder.empty()) return;
    if (chdir(workingDirectory.c_str()) != 0) {
        fail("cannot return to " + workingDirectory + ": " + std::strerror(errno));
    }
    unlink(stagedLink.c_str());
    forgetTemporaryFile(stagedLink);
    rmdir(stagedFolder.c_str());
    forgetTemporaryDirectory(stagedFolder);
    stagedFolder.clear();
}

// ---- Frames ---------------------------------------------------------------------------------

// The keys that take the viewer from its start-up to frame f in view v: the view key, then the
// shorter way round with y or n. The start-up frame is not frame 0: that takes y, then n.
static std::string keysToReach(int view, bool startupFrame, int frame) {
    std::string keys(1, static_cast<char>('0' + view));
    if (startupFrame) return keys;
    if (frame == 0) return keys + "yn";
    if (frame <= frameCount / 2) return keys + std::string(frame, 'y');
    return keys + std::string(frameCount - frame, 'n');
}

// Run in place of the viewer's main loop, after its start-up sequence has loaded the data.
static void renderFrames() {
    unstageDataFile();
    if (!framesLoaded) fail("no frames to render: the data file did not load");
    if (job.kind == OutputKind::png) {
        addFrame(output, captureAfterKeys(keysToReach(job.view, job.startupFrame, job.frame)));
    } else {
        startEncoder(output, ffmpeg);
        std::string keys = keysToReach(job.view, false, job.first);
        for (int f = job.first; f <= job.last; ++f) {
            addFrame(output, captureAfterKeys(keys));
            keys = "y";
        }
    }
    finishOutput(output);
}

// ---- Start-up -------------------------------------------------------------------------------

// A display that answers is used with a window of the chosen size; without one, a private Xvfb
// whose screen is exactly that size, on which the viewer's full-screen window is that size too,
// drawn by Mesa's software rasteriser as on any Xvfb.
static void chooseScreen() {
    if (displayAvailable()) return;
    const std::string xvfb = findExecutable("Xvfb");
    if (xvfb.empty()) fail("no X display, and Xvfb is not on PATH (Debian package xvfb)");
    std::string display;
    std::string error;
    if (!startVirtualScreen(xvfb, job.width, job.height, display, error)) fail(error);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

int main(int argc, char** argv) {
    guardAgainstSignals();
    std::string error;
    switch (parseOptions(argc, argv, job, error)) {
    case ParseResult::help: std::fputs(usageText(), stdout); return 0;
    case ParseResult::error:
        std::fprintf(stderr, "%s: %s (see --help)\n", programName, error.c_str());
        return 2;
    case ParseResult::render: break;
    }
    const bool movie = job.kind != OutputKind::png;
    if (movie) {
        ffmpeg = findExecutable("ffmpeg");
        if (ffmpeg.empty()) fail("ffmpeg is not on PATH: movies need it (Debian package ffmpeg)");
    }
    prepareOutput(job, movie ? job.last - job.first + 1 : 1, output);
    chooseScreen();
    setCaptureSize(job.width, job.height);
    setRenderLoop(renderFrames);
    if (!job.dataPath.empty()) stageDataFile(job.dataPath);

    char* viewerArgv[] = {argv[0], nullptr};  // GLUT gets no options: all were ours
    int viewerArgc = 1;
    viewerMain(viewerArgc, viewerArgv);
    glutExit();  // the X connection closes before its server is stopped
    undoAll();
    return 0;
}
