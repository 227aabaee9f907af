// orbit-viewer-render: pictures, figures, movies and pages of the viewer's frames, without a
// display. It runs the viewer's own start-up sequence (data, geometry, window, GL state,
// callbacks) and then its own loop in place of GLUT's, where it presses the keys that reach each
// frame and reads the frame as it is drawn, or has GL record it for a figure, or records the
// calls themselves for a page.
#include "render/run.h"

#include <GL/gl.h>   // GL_MAX_VIEWPORT_DIMS, for --crop's enlarged drawing
#include <fcntl.h>   // fcntl: whether standard output is open
#include <unistd.h>  // _exit

#include <algorithm>  // std::min
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>

#include "app/shared/viewer_state.h"
#include "app/startup.h"
#include "data/sample_file.h"  // inputFileName
#include "render/data/check.h"
#include "render/data/data_file.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"
#include "render/guard/output.h"
#include "render/guard/processes.h"
#include "render/layer/own_glut.h"
#include "render/layer/real_gl.h"
#include "render/layer/stand_ins.h"
#include "render/modes/capture.h"
#include "render/modes/look.h"
#include "render/modes/moving_parts.h"
#include "render/modes/overlay.h"
#include "render/modes/page_recorder.h"
#include "render/options.h"
#include "render/outputs/figure.h"
#include "render/outputs/fixed.h"
#include "render/outputs/movie.h"
#include "render/outputs/page.h"
#include "render/outputs/picture.h"
#include "render/outputs/table.h"

constexpr int pictureLimitMs = 60000;  // to draw the picture's frame
// The memory a render takes, from the largest sum of the private (anonymous and shared-memory)
// resident sizes of orbit-viewer-render, ffmpeg and the Xvfb it then drew on, at one time
// (off-screen, the render's own share is about the same and Xvfb's is gone), sampled every 20 ms on
// Debian 12 (Mesa llvmpipe, ffmpeg 5.1) by reliability/render_memory.py; the figures are in
// RELIABILITY.md. The shared libraries are the machine's already.
constexpr double mebibyte = 1024.0 * 1024;
// A picture or figure: 28 to 37 MiB at 64x48, then 15 to 17.6 bytes a pixel, with about 10%.
constexpr double baseBytes = 64 * mebibyte;
constexpr double pictureBytesPerPixel = 20;
// A movie's need grows with its frames until ffmpeg holds as many as it ever does: frames in
// flight to the GIF's encoder (up to 20 BGRA frames, where ffmpeg is slower than the drawing;
// at 4096x4096, where the drawing is the slower, it held 10), x264's look-ahead (40). A GIF
// also takes more through the whole loop. Fitted to lie at or above every measurement, from
// 64x48 to 8192x8192 and 2 to 513 frames: 1 to 17% above (the GIF at 4096x4096 up to 54%).
constexpr double gifBaseBytes = 70 * mebibyte;
constexpr double gifBytesPerPixel = 35;
constexpr double gifHeldFrameBytesPerPixel = 4;
constexpr int gifHeldFrames = 20;
constexpr double gifLoopBytesPerPixel = 26;  // over the whole loop, in step with the frames
constexpr double mp4BaseBytes = 68 * mebibyte;
constexpr double mp4BytesPerPixel = 37;
constexpr double mp4HeldFrameBytesPerPixel = 5.25;
constexpr int mp4HeldFrames = 40;

static RenderJob job;
static Output output;
static std::string ffmpeg;
static int shownFrame = -1;  // the frame on the screen; -1 for the start-up frame
static bool viewChosen = false;
static Overlay* overlay = nullptr;  // told the frame on the screen, when text or marks are asked
static long long lineOfRow[sampleCount];  // the data file's line of each sample row, for the text

// The chain of GL and GLUT layers an output is made through, top first: the look, in front of the
// page's record, or of the overlay (when asked for), the figure's lines (for a figure), the capture
// and the moving parts' watch, over the real libraries.
struct Modes {
    std::unique_ptr<RealGl> real;
    std::unique_ptr<OwnGlut> glut;
    std::unique_ptr<MovingPartsWatch> watch;
    std::unique_ptr<Capture> capture;
    std::unique_ptr<FigureLines> figureLines;
    std::unique_ptr<Overlay> overlay;
    std::unique_ptr<PageRecorder> recorder;
    std::unique_ptr<Look> look;
};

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
    if (overlay != nullptr) overlay->showFrame(frame);
    return keys;
}

// The frame drawn in the chosen view: its pixels, width x height, rows from the bottom, in the
// order set for the capture.
static const unsigned char* drawFrame(Capture& capture, int frame) {
    return capture.captureAfterKeys(keysTo(frame));
}

// ---- --crop's enlarged drawing -----------------------------------------------------------------

// The largest viewport GL draws through, on its shorter side.
static int largestViewport() {
    GLint dims[2] = {0, 0};
    glGetIntegerv(GL_MAX_VIEWPORT_DIMS, dims);
    return std::min(dims[0], dims[1]);
}

// The frame drawn from now on through the enlargement's viewport, its lines and text set for its
// result; the window's own drawing when it is not enlarged.
static void drawThrough(Modes& modes, const Enlargement& grown) {
    const Box& drawing = grown.enlarged ? grown.drawing : Box{0, 0, job.width, job.height};
    const int width = grown.enlarged ? grown.resultWidth : job.width;
    const int height = grown.enlarged ? grown.resultHeight : job.height;
    modes.capture->drawThrough(drawing.left, drawing.bottom, drawing.width, drawing.height);
    modes.look->scaleLinesFor(width, height);
    if (modes.overlay) modes.overlay->drawAt(drawing.width, drawing.height, height);
}

// --crop's part of the figure's window, drawn once more as large as --size allows; the page and
// the viewport it is recorded through.
static void cropFigure(Modes& modes, Box& page, Box& drawing) {
    DrawnBox drawn = figureExtent(output, job, *modes.capture, *modes.figureLines);
    const Enlargement grown = enlargementFor(job, drawn, largestViewport());
    if (grown.enlarged) {
        drawThrough(modes, grown);
        drawn = figureExtent(output, job, *modes.capture, *modes.figureLines);
        drawing = grown.drawing;
    }
    page = cropBox(job, drawn);
}

// ---- Pictures -------------------------------------------------------------------------------

// The picture drawn after keys on the chosen ground; on none, drawn on black and on white in turn.
static Picture framePicture(Modes& modes, const std::string& keys) {
    const unsigned char* drawn = modes.capture->captureAfterKeys(keys);
    if (job.ground != Ground::none) {
        return {job.width, job.height, 3, 3 * static_cast<std::size_t>(job.width), drawn};
    }
    modes.look->clearTo(true);
    const unsigned char* onWhite = modes.capture->captureAfterKeys("");
    modes.look->clearTo(false);
    return withoutGround(drawn, onWhite, job.width, job.height);
}

// Where what was drawn through grown's viewport would lie drawn at --size, to a fraction of a
// pixel.
static DrawnBox atSize(const DrawnBox& drawn, const Enlargement& grown) {
    const float across = static_cast<float>(grown.drawing.width) / job.width;
    const float up = static_cast<float>(grown.drawing.height) / job.height;
    return {(drawn[0] - grown.drawing.left) / across, (drawn[1] - grown.drawing.bottom) / up,
            (drawn[2] - grown.drawing.left) / across, (drawn[3] - grown.drawing.bottom) / up};
}

// With --crop, the frame is drawn again as large as --size allows, and that is cropped. A box of
// whole pixels at --size can be up to two pixels larger than the drawing, so the enlarged drawing's
// own box, finer by its factor, sets the last drawing's size; it reaches the asked size to within
// a pixel, and never past it, so that the margin stays whole.
static void writeFramePicture(Modes& modes, int frame) {
    Picture picture = framePicture(modes, keysTo(frame));
    if (job.crop) {
        DrawnBox drawn = drawnPixels(picture, job.ground);
        Enlargement grown = enlargementFor(job, drawn, largestViewport());
        for (int drawing = 0; drawing < 2 && grown.enlarged; ++drawing) {
            drawThrough(modes, grown);
            picture = framePicture(modes, "");
            if (drawing == 0) {
                grown = enlargementFor(job, atSize(drawnPixels(picture, job.ground), grown),
                                       largestViewport());
            }
        }
        drawThrough(modes, Enlargement{});  // the next frame of --frames starts anew
        picture = cropped(picture, job);
    }
    writePicture(output, picture, job.dpi);
}

// The render's own loop, run in place of GLUT's once the viewer's start-up has loaded the data.
static void renderFrames(Modes& modes) {
    if (!framesLoaded) fail("no frames to render: " + dataFileFailure());
    if (!job.pictures.empty()) {
        for (const int frame : job.pictures) {
            const std::string name = pictureName(job.outputPath, frame);
            setActivity("drawing the picture of frame " + std::to_string(frame));
            expectRender("'" + name + "'");
            prepareOutput(name, job.force, output);
            setDeadline(pictureLimitMs,
                        "the picture of frame " + std::to_string(frame) + " was not drawn");
            writeFramePicture(modes, frame);
            placeOutput(output);
        }
        clearDeadline();
        renderFinished();
        return;
    }
    const int picturedFrame = job.startupFrame ? -1 : job.frame;
    setActivity("drawing the " + std::string(kindName(job.kind)));
    if (job.kind == OutputKind::html) {
        writePage(output, job, *modes.recorder);
    } else if (job.kind == OutputKind::png) {
        setDeadline(pictureLimitMs, "the picture was not drawn");
        writeFramePicture(modes, picturedFrame);
        clearDeadline();
    } else if (isFigure(job.kind)) {
        setDeadline(pictureLimitMs, "the figure was not drawn");
        modes.capture->showAfterKeys(keysTo(picturedFrame));
        Box drawing = {0, 0, job.width, job.height};
        Box page = drawing;
        if (job.crop) cropFigure(modes, page, drawing);
        writeFigure(output, job, *modes.capture, *modes.figureLines, page, drawing);
        clearDeadline();
    } else {
        Capture& capture = *modes.capture;
        writeMovie(output, job, ffmpeg, capture,
                   [&capture](int frame) { return drawFrame(capture, frame); });
    }
    placeOutput(output);
    renderFinished();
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
    const int frames = job.last - job.first + 1;
    double need = 0;
    if (job.kind == OutputKind::gif) {
        need = gifBaseBytes +
               pixels *
                   (gifBytesPerPixel + gifHeldFrameBytesPerPixel * std::min(frames, gifHeldFrames) +
                    gifLoopBytesPerPixel * frames / (framesPerSector * sectorCount));
    } else if (job.kind == OutputKind::mp4) {
        need = mp4BaseBytes + pixels * (mp4BytesPerPixel + mp4HeldFrameBytesPerPixel *
                                                               std::min(frames, mp4HeldFrames));
    } else {
        // --background none draws each frame twice: one more RGBA frame (387 and 1,449 MiB
        // measured at 4096x4096 and 8192x8192, against 275 and 1,001 on black).
        const double perPixel = pictureBytesPerPixel + (job.ground == Ground::none ? 4 : 0);
        need = baseBytes + perPixel * pixels;
    }
    const double available = availableMemory();
    if (available <= 0 || need <= available) return;
    fail("a " + std::to_string(job.width) + "x" + std::to_string(job.height) + " " +
         kindName(job.kind) + " needs about " +
         std::to_string(static_cast<long long>(need / mebibyte)) +
         " MiB of memory, and this machine has " +
         std::to_string(static_cast<long long>(available / mebibyte)) + " MiB available");
}

// The modes for the output, chosen once and put in force before the viewer's start-up.
static void chooseModes(Modes& modes) {
    if (job.kind == OutputKind::html) {
        modes.recorder = std::make_unique<PageRecorder>();
        modes.look =
            std::make_unique<Look>(modes.recorder.get(), job.ground, job.width, job.height, false);
    } else {
        modes.real = std::make_unique<RealGl>();
        modes.glut = std::make_unique<OwnGlut>(modes.real.get());
        modes.watch = std::make_unique<MovingPartsWatch>(modes.glut.get());
        const PixelOrder order = isMovie(job.kind) ? PixelOrder::bgra : PixelOrder::rgb;
        modes.capture = std::make_unique<Capture>(modes.watch.get(), modes.glut.get(), job.width,
                                                  job.height, order);
        GlLayer* lookBelow = modes.capture.get();
        if (isFigure(job.kind)) {
            modes.figureLines = std::make_unique<FigureLines>(modes.capture.get());
            lookBelow = modes.figureLines.get();
        }
        if (job.hasOverlay()) {
            modes.overlay = std::make_unique<Overlay>(lookBelow, job, lineOfRow,
                                                      modes.figureLines.get(), modes.watch.get());
            lookBelow = overlay = modes.overlay.get();
        }
        modes.look = std::make_unique<Look>(lookBelow, job.ground, job.width, job.height, true);
    }
    putInForce(modes.look.get());
}

// --data's file, or the viewer's own name in the working directory.
static std::string dataPath(const RenderJob& job) {
    return job.dataPath.empty() ? inputFileName : job.dataPath;
}

int runRender(int argc, char** argv) {
    // Before guardProcess puts /dev/null there: a report to a closed output would be lost.
    const bool outputClosed = fcntl(1, F_GETFD) == -1 && errno == EBADF;
    guardProcess();
    std::string error;
    switch (parseOptions(argc, argv, job, error)) {
    case ParseResult::help: std::fputs(usageText(), stdout); return 0;
    case ParseResult::version: std::fputs(versionText(), stdout); return 0;
    case ParseResult::check: return checkDataFile(dataPath(job), outputClosed);
    case ParseResult::fixed: writeFixedFile(dataPath(job), job.fixedPath, job.force); return 0;
    case ParseResult::table: writeTableFile(dataPath(job), job.tablePath, job.force); return 0;
    case ParseResult::error: printError(error + " (see --help)"); return 2;
    case ParseResult::render: break;
    }
    if (isMovie(job.kind)) {
        ffmpeg = findOnPath("ffmpeg");
        if (ffmpeg.empty()) fail("ffmpeg is not on PATH: movies need it (Debian package ffmpeg)");
    }
    if (job.pictures.empty()) {
        prepareOutput(job.outputPath, job.force, output);
    } else {
        for (const int frame : job.pictures) {
            checkOutputName(pictureName(job.outputPath, frame), job.force);
        }
    }
    // The data is read and checked before any helper starts or anything is drawn; the loader
    // then reads the same bytes.
    setActivity("reading and checking the data file");
    openDataFile(dataPath(job));
    checkBeforeRender(dataPath(job), job.strict);
    if (job.kind != OutputKind::html) {  // a page has no window: GL and GLUT are recorded
        checkMemory();
        if (isMovie(job.kind)) {
            setActivity("starting ffmpeg");
            startMovie(output, job, ffmpeg);
        }
    }
    setActivity("setting up the capture of " + std::to_string(job.width) + "x" +
                std::to_string(job.height) + " frames");
    Modes modes;
    chooseModes(modes);
    setActivity("loading the data file and making the GL context");
    startLoad();
    if (job.readout || job.legend) numberDataLines(lineOfRow);

    char* viewerArgv[] = {argv[0], nullptr};  // GLUT gets no options: all were ours
    int viewerArgc = 1;
    expectRender("'" + job.outputPath + "'");
    startViewer(&viewerArgc, viewerArgv);
    renderFrames(modes);
    undoAll();
    // Ends without the exit handlers: the GL driver's would tear down a context that the
    // process's end frees anyway.
    std::fflush(stdout);
    passOnLibraryMessages();
    _exit(0);
}
