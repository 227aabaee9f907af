// orbit-viewer-render: pictures, figures, movies and pages of the viewer's frames, without a
// display. It runs the viewer's own start-up sequence (data, geometry, window, GL state,
// callbacks) and takes over only the main loop, where it presses the keys that reach each frame
// and reads the frame as it is drawn, or has GL record it for a figure, or records the calls
// themselves for a page.
#include <GL/freeglut.h>  // glutExit

#include <cstdio>
#include <fstream>
#include <string>

#include "app/shared/viewer_state.h"
#include "render/capture.h"
#include "render/cleanup.h"
#include "render/data_file.h"
#include "render/figure.h"
#include "render/movie.h"
#include "render/options.h"
#include "render/output.h"
#include "render/page.h"
#include "render/page_recorder.h"
#include "render/processes.h"

constexpr int pictureLimitMs = 60000;  // to draw the picture's frame
// Memory a render needs besides the frames it holds: the encoder's per pixel, as measured for
// H.264 at 1024x768 to 8192x8192, and what each helper takes however small the picture.
constexpr double mp4BytesPerPixel = 200;
constexpr double gifBytesPerPixel = 16;
constexpr double xvfbBytesPerPixel = 4;  // a 24-bit screen is kept at 32 bits a pixel
// orbit-viewer-render and Xvfb take about 19 and 13 MiB of their own for the smallest picture; the
// shared libraries are the machine's already.
constexpr double baseBytes = 64.0 * 1024 * 1024;

// The viewer's main (app/main.cpp), compiled into this program under another name.
int viewerMain(int argc, char** argv);

static RenderJob job;
static Output output;
static std::string ffmpeg;
static int shownFrame = -1;  // the frame on the screen; -1 for the start-up frame
static bool viewChosen = false;

// ---- Frames ---------------------------------------------------------------------------------

// The keys that step from one frame to another the shorter way round, y forward and n back. The
// start-up frame stands where frame 0 does, but is not frame 0: that takes y, then n.
static std::string keysBetween(int from, int to) {
    if (from < 0) return to == 0 ? "yn" : keysBetween(0, to);
    const int forward = (to - from + frameCount) % frameCount;
    if (forward <= frameCount / 2) return std::string(forward, 'y');
    return std::string(frameCount - forward, 'n');
}

// The keys from the frame on the screen to this one in the chosen view; -1 is the start-up frame.
static std::string keysTo(int frame) {
    std::string keys = viewChosen ? "" : std::string(1, static_cast<char>('0' + job.view));
    viewChosen = true;
    if (frame >= 0) keys += keysBetween(shownFrame, frame);
    shownFrame = frame;
    return keys;
}

// The frame drawn in the chosen view: its pixels, width x height, rows from the bottom, in the
// order set for the capture.
static const unsigned char* drawFrame(int frame) { return captureAfterKeys(keysTo(frame)); }

// Run in place of the viewer's main loop, after its start-up sequence has loaded the data.
static void renderFrames() {
    if (!framesLoaded) fail("no frames to render: the data file did not load");
    if (!job.pictures.empty()) {
        for (const int frame : job.pictures) {
            prepareOutput(pictureName(job.outputPath, frame), job.force, output);
            setDeadline(pictureLimitMs,
                        "the picture of frame " + std::to_string(frame) + " was not drawn");
            writePicture(output, job.width, job.height, drawFrame(frame));
            placeOutput(output);
        }
        clearDeadline();
        return;
    }
    const int picturedFrame = job.startupFrame ? -1 : job.frame;
    if (job.kind == OutputKind::html) {
        writePage(output, job);
    } else if (job.kind == OutputKind::png) {
        setDeadline(pictureLimitMs, "the picture was not drawn");
        writePicture(output, job.width, job.height, drawFrame(picturedFrame));
        clearDeadline();
    } else if (isFigure(job.kind)) {
        setDeadline(pictureLimitMs, "the figure was not drawn");
        showAfterKeys(keysTo(picturedFrame));
        writeFigure(output, job);
        clearDeadline();
    } else {
        writeMovie(output, job, ffmpeg, drawFrame);
    }
    placeOutput(output);
}

// ---- Start-up -------------------------------------------------------------------------------

// MemAvailable from /proc/meminfo, in bytes; 0 when it cannot be read.
static double availableMemory() {
    std::ifstream meminfo("/proc/meminfo");
    std::string name;
    double kibibytes = 0;
    while (meminfo >> name >> kibibytes) {
        if (name == "MemAvailable:") return kibibytes * 1024;
        meminfo.ignore(64, '\n');
    }
    return 0;
}

// A request the machine cannot hold is refused before anything starts, not killed half-way.
static void checkMemory() {
    const double pixels = static_cast<double>(job.width) * job.height;
    const double perPixel = 2 * 3 + xvfbBytesPerPixel +
                            (job.kind == OutputKind::mp4   ? mp4BytesPerPixel
                             : job.kind == OutputKind::gif ? gifBytesPerPixel
                                                           : 0);
    const double need = baseBytes + perPixel * pixels;
    const double available = availableMemory();
    if (available <= 0 || need <= available) return;
    const double mebibyte = 1024.0 * 1024;
    fail("a " + std::to_string(job.width) + "x" + std::to_string(job.height) + " " +
         kindName(job.kind) + " needs about " +
         std::to_string(static_cast<long long>(need / mebibyte)) +
         " MiB of memory, and this machine has " +
         std::to_string(static_cast<long long>(available / mebibyte)) + " MiB available");
}

// A display that answers is used with a window of the chosen size; without one, a private Xvfb
// whose screen is exactly that size, on which the viewer's full-screen window is that size too,
// drawn by Mesa's software rasteriser as on any Xvfb.
static void chooseScreen() {
    if (displayGiven()) return;
    const std::string xvfb = findExecutable("Xvfb");
    if (xvfb.empty()) fail("no X display, and Xvfb is not on PATH (Debian package xvfb)");
    const std::string display = startVirtualScreen(xvfb, job.width, job.height);
    setenv("DISPLAY", display.c_str(), 1);
    setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
}

int main(int argc, char** argv) {
    guardProcess();
    std::string error;
    switch (parseOptions(argc, argv, job, error)) {
    case ParseResult::help: std::fputs(usageText(), stdout); return 0;
    case ParseResult::error:
        std::fprintf(stderr, "%s: %s (see --help)\n", programName, printable(error).c_str());
        return 2;
    case ParseResult::render: break;
    }
    if (isMovie(job.kind)) {
        ffmpeg = findExecutable("ffmpeg");
        if (ffmpeg.empty()) fail("ffmpeg is not on PATH: movies need it (Debian package ffmpeg)");
    }
    if (job.pictures.empty()) {
        prepareOutput(job.outputPath, job.force, output);
    } else {
        for (const int frame : job.pictures) {
            checkOutputName(pictureName(job.outputPath, frame), job.force);
        }
    }
    const bool page = job.kind == OutputKind::html;
    if (page) {
        startRecording();  // no window: GL and GLUT are recorded from here on
    } else {
        checkMemory();
        chooseScreen();
    }
    setCapture(job.width, job.height, isMovie(job.kind) ? PixelOrder::bgra : PixelOrder::rgb);
    setRenderLoop(renderFrames);
    openDataFile(job.dataPath.empty() ? "dat.dat" : job.dataPath);

    char* viewerArgv[] = {argv[0], nullptr};  // GLUT gets no options: all were ours
    int viewerArgc = 1;
    viewerMain(viewerArgc, viewerArgv);
    if (!page) glutExit();  // the X connection closes before its server is stopped
    undoAll();
    return 0;
}
