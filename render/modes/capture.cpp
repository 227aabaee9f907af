// The capture's GLUT calls and the wait for a drawn frame.
#include "render/modes/capture.h"

#include <GL/freeglut.h>  // glutMainLoopEvent, glutInitErrorFunc, glutCloseFunc
#include <GL/glx.h>       // glXGetCurrentDisplay
#include <X11/Xlib.h>
#include <X11/Xutil.h>  // XWMHints

#include <algorithm>  // std::swap
#include <cmath>      // std::lround
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "app/callbacks.h"
#include "kit/clock.h"  // sleepMs
#include "render/data/data_file.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"

constexpr int frameTimeoutMs = 20000;  // for one drawn frame, the first one (the window) included
constexpr int windowLimitMs = 20000;   // from the X connection to the window's creation
constexpr int idleStepMs = 1;          // between event polls while nothing is drawn
constexpr int lateFrameMs = 500;       // a frame not drawn by then: is the window still there?

// What the X and GLUT error handlers need, which are called without the capture.
static bool displayWasGiven = false;  // the display is the user's, not the render's own Xvfb
static bool windowMissing = false;    // the window asked about is gone

Capture::Capture(MovingPartsWatch* watch, int width, int height, PixelOrder order,
                 bool displayGiven)
    : GlLayer(watch),
      watch_(watch),
      width_(width),
      height_(height),
      format_(order == PixelOrder::rgb ? GL_RGB : GL_BGRA),
      frameBytes_(bytesPerPixel(order) * static_cast<std::size_t>(width) * height) {
    displayWasGiven = displayGiven;
}

// ---- The swap -------------------------------------------------------------------------------

// Whether the whole frame just read holds nothing but the ground it was cleared to. The scene's
// axes cross at the frame's centre, so a drawn frame ends the look there at its first pixels.
bool Capture::onlyGround(const unsigned char* frame) const {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    unsigned char ground[3];
    for (int c = 0; c < 3; ++c) ground[c] = static_cast<unsigned char>(std::lround(clear[c] * 255));
    if (format_ == GL_BGRA) std::swap(ground[0], ground[2]);
    const std::size_t pixel = format_ == GL_RGB ? 3 : 4;
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    const std::size_t centre = static_cast<std::size_t>(height_ / 2) * width_ + width_ / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = frame + (centre + i) % count * pixel;
        if (p[0] != ground[0] || p[1] != ground[1] || p[2] != ground[2]) return false;
    }
    return true;
}

void Capture::glutSwapBuffers() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    lastWidth_ = viewport[2];
    lastHeight_ = viewport[3];
    const bool chosenSize = lastWidth_ == width_ && lastHeight_ == height_;
    if (armed_ && chosenSize && measuring_) {
        // Only where the moving parts land: nothing was drawn, nothing is read or shown.
        armed_ = false;
        drawn_ = true;
        parts_ = watch_->partsToRead(width_, height_);
        return;
    }
    if (partialReads_) watch_->forgetDrawing();  // only a measuring drawing counts
    if (armed_ && chosenSize) {
        armed_ = false;
        drawn_ = true;
        if (reading_) {
            if (boundedReads_) parts_ = watch_->partsToRead(width_, height_);
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // Into its own place in the frame's buffer; GL counts rows from the bottom.
            const PixelBox& box = parts_.read;
            const int bottom = height_ - box.y - box.height;
            const std::size_t at =
                (static_cast<std::size_t>(bottom) * width_ + box.x) * (format_ == GL_RGB ? 3 : 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, width_);
            glReadPixels(box.x, bottom, box.width, box.height, format_, GL_UNSIGNED_BYTE,
                         pixels_[filling_].data() + at);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            // A part read may rightly hold the ground alone: where the marker was.
            if (parts_.whole && onlyGround(pixels_[filling_].data())) failLostDrawing();
            return;  // nobody looks at the window: a frame that has been read needs no swap
        }
    }
    if (boundedReads_) watch_->forgetDrawing();  // only a drawing that is read counts
    if (unseen_) return;  // the back buffer holds only the clear: the window keeps its frame
    // A swap may leave the back buffer undefined: the next frame is drawn and taken whole.
    if (partialReads_) watch_->watch(true);
    ++realSwaps_;
    below().glutSwapBuffers();
}

// The server, as the messages name it, and what the user can do about it.
static std::string server() {
    if (!displayWasGiven) return "the render's own Xvfb";
    const char* name = std::getenv("DISPLAY");
    return "the X server of display '" + std::string(name == nullptr ? "" : name) + "'";
}

// A movie's frames are read as BGRA. On the render's own Xvfb its window asks for an alpha
// channel as well, so that the back buffer holds them in that very form and GL copies them out
// without converting each pixel; the scene blends nothing, so its colours stay as they are. A
// display that is there anyway may have no such visual, and keeps the viewer's own.
void Capture::glutInitDisplayMode(unsigned int mode) {
    const bool asRead = format_ == GL_BGRA && !displayWasGiven;
    below().glutInitDisplayMode(asRead ? mode | GLUT_ALPHA : mode);
}

// What to do, and the address-space limit, under which Xvfb's GLX and the GL driver fail too.
static std::string advice() {
    return (displayWasGiven ? "; unset DISPLAY to render on a private screen" : "") +
           addressSpaceLimit();
}

// A frame read back as its ground alone: the drawing went elsewhere. A given display may be the
// cause; on the render's own Xvfb it is a fault of the render's.
void Capture::failLostDrawing() const {
    fail("the drawing of a " + std::to_string(width_) + "x" + std::to_string(height_) +
         " frame of " + workInProgress() + " was lost: nothing but the ground came back from " +
         server() +
         (displayWasGiven ? "; unset DISPLAY to render on a private screen"
                          : "; please report this") +
         addressSpaceLimit());
}

// GLUT's and Xlib's complaints, in the render's own one line. GLUT ends the process after an
// error, so the error ends it first.
static std::string formatted(const char* format, va_list arguments) {
    char text[512];
    std::vsnprintf(text, sizeof text, format, arguments);
    return text;
}

static void glutError(const char* format, va_list arguments) {
    fail("GLUT: " + formatted(format, arguments) + advice());
}

static void glutWarning(const char* format, va_list arguments) {
    warn("GLUT: " + formatted(format, arguments));
}

// Xlib ends the process after this returns; the message says why first. The server closes the
// connection when it stops, or when a window manager kills the window's client.
static int lostServer(Display*) {
    fail(server() + " closed the connection before " + workInProgress() + " was written" +
         (displayWasGiven ? "; keep that server running, or unset DISPLAY to render on a private "
                            "screen"
                          : ""));
}

static int refusedRequest(Display* display, XErrorEvent* event) {
    char text[256];
    XGetErrorText(display, event->error_code, text, sizeof text);
    fail(server() + " refused a request (" + text + ") before " + workInProgress() +
         " was written" + advice());
}

// The viewer's start-up has loaded its data when it reaches GLUT; the X server's time starts.
void Capture::glutInit(int* argc, char** argv) {
    dataFileDone();
    setDeadline(windowLimitMs, "the X server did not open the window");
    glutInitErrorFunc(glutError);
    glutInitWarningFunc(glutWarning);
    XSetIOErrorHandler(lostServer);
    XSetErrorHandler(refusedRequest);
    below().glutInit(argc, argv);
    checkExitFirst();
}

// The keys come from the render alone (pressKeys): GLUT is never given the viewer's keyboard
// callback, so a key typed into the window can neither step the frames nor end the viewer.
void Capture::glutKeyboardFunc(void (*)(unsigned char, int, int)) {}

static void windowClosed() {
    if (workInProgress().empty()) return;
    fail("the window was closed before " + workInProgress() +
         " was written; leave it open until "
         "the render ends" +
         (displayWasGiven ? ", or unset DISPLAY to render on a private screen" : ""));
}

// The window takes no input: the X server sends it no key, button or pointer event, and a window
// manager is asked not to give it the focus, so that typing goes on where it went. A close asked
// by the window manager ends the render as a failure. It is made at the chosen size and place:
// Mesa's software rasteriser takes the size of its buffers from the window when the context is
// made current here and again only after a real swap, which a captured frame never makes, so a
// window made at the viewer's own size kept buffers of that size whenever no frame was drawn at it
// first (as on a private screen too small to show the viewer's window where it asks for it).
int Capture::glutCreateWindow(const char* title) {
    below().glutInitWindowSize(width_, height_);
    below().glutInitWindowPosition(0, 0);
    const int window = below().glutCreateWindow(title);
    windowDisplay_ = glXGetCurrentDisplay();
    windowHandle_ = glXGetCurrentDrawable();
    XSelectInput(windowDisplay_, windowHandle_,
                 ExposureMask | StructureNotifyMask | VisibilityChangeMask);
    XWMHints* hints = XGetWMHints(windowDisplay_, windowHandle_);
    XWMHints noInput = hints != nullptr ? *hints : XWMHints{};
    if (hints != nullptr) XFree(hints);
    noInput.flags |= InputHint;
    noInput.input = False;
    XSetWMHints(windowDisplay_, windowHandle_, &noInput);
    XFlush(windowDisplay_);
    glutCloseFunc(windowClosed);
    return window;
}

// Without a window manager GLUT's own full-screen fallback does not reliably keep the window on
// the screen; a window placed and sized by hand is the same full screen, wherever it is asked for.
void Capture::glutFullScreen() {
    glutPositionWindow(0, 0);
    glutReshapeWindow(width_, height_);
}

// ---- Frames ---------------------------------------------------------------------------------

// Whether the window is still there. GLUT may read its DestroyNotify before the frame wait looks
// for it, so a frame that is late asks the server itself; a missing window is a BadWindow error,
// taken here rather than by the handler that ends the render.
static int noteMissingWindow(Display*, XErrorEvent*) {
    windowMissing = true;
    return 0;
}

bool Capture::windowExists() {
    if (windowDisplay_ == nullptr) return true;
    XSync(windowDisplay_, False);
    windowMissing = false;
    int (*previous)(Display*, XErrorEvent*) = XSetErrorHandler(noteMissingWindow);
    XWindowAttributes attributes;
    XGetWindowAttributes(windowDisplay_, windowHandle_, &attributes);
    XSync(windowDisplay_, False);
    XSetErrorHandler(previous);
    return !windowMissing;
}

// Has the display callback draw a frame of the chosen size, as GLUT calls it for a redisplay.
void Capture::waitForFrame(bool read) {
    glutPostRedisplay();  // also when nothing changed, as for the start-up frame
    reading_ = read;
    armed_ = true;
    drawn_ = false;
    const long long deadline = runningMs() + frameTimeoutMs;
    long long askAtMs = runningMs() + lateFrameMs;
    for (;;) {
        // GLUT ignores the window's destruction by another client; the frame would never come.
        XEvent destroyed;
        if (windowDisplay_ != nullptr && XEventsQueued(windowDisplay_, QueuedAfterReading) > 0 &&
            XCheckTypedWindowEvent(windowDisplay_, windowHandle_, DestroyNotify, &destroyed)) {
            windowClosed();
        }
        glutMainLoopEvent();
        if (drawn_) return;
        if (runningMs() >= askAtMs) {
            if (!windowExists()) windowClosed();
            askAtMs = runningMs() + lateFrameMs;
        }
        if (runningMs() >= deadline) {
            fail("no " + std::to_string(width_) + "x" + std::to_string(height_) +
                 " frame was drawn_ (the window's last frame was " + std::to_string(lastWidth_) +
                 "x" + std::to_string(lastHeight_) + ")" + advice());
        }
        sleepMs(idleStepMs);
    }
}

static void pressKeys(const std::string& keys) {
    for (char key : keys) keyboard(static_cast<unsigned char>(key), 0, 0);
}

// A frame of a movie, drawn only where it changed: the drawing is done once with nothing let
// through, which tells where its moving parts land (moving_parts.h), then again with only the part
// that changed let through; the back buffer keeps the rest from the frames before. GL draws each
// pixel the same whatever else is let through, so the frame is the one drawn whole.
void Capture::drawChangedPart() {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    measuring_ = true;
    waitForFrame(false);
    measuring_ = false;
    const PixelBox& box = parts_.changed;
    if (!parts_.whole) {
        if (box.width == 0 || box.height == 0) {
            glDisable(GL_SCISSOR_TEST);
            return;  // nothing moved within the picture: the frame is the one before
        }
        const int swapsBefore = realSwaps_;
        glScissor(box.x, height_ - box.y - box.height, box.width, box.height);
        waitForFrame(true);
        if (realSwaps_ == swapsBefore) return glDisable(GL_SCISSOR_TEST);
        parts_ = wholeFrame(width_, height_);  // the back buffer was lost meanwhile
    }
    glDisable(GL_SCISSOR_TEST);
    waitForFrame(true);
}

// The buffers are made at the first capture: a figure needs none.
const unsigned char* Capture::captureAfterKeys(const std::string& keys) {
    pixels_[filling_].resize(frameBytes_);
    pressKeys(keys);
    if (partialReads_) {
        drawChangedPart();
    } else {
        parts_ = wholeFrame(width_, height_);
        waitForFrame(true);
    }
    const unsigned char* frame = pixels_[filling_].data();
    filling_ = 1 - filling_;
    return frame;
}

void Capture::setPartialReads(bool partial) {
    partialReads_ = partial;
    watch_->watch(partial);
}

void Capture::setBoundedReads(bool bounded) {
    boundedReads_ = bounded;
    watch_->watch(bounded, true);
}

void Capture::showAfterKeys(const std::string& keys) {
    pressKeys(keys);
    waitForFrame(false);
}

void Capture::drawUnseen() {
    unseen_ = true;
    waitForFrame(false);
    unseen_ = false;
}
