// The GLUT stand-ins and the wait for a drawn frame. The real entry points are found behind these
// with dlsym(RTLD_NEXT), that is in the GLUT library itself.
#include "render/capture.h"

#include <GL/freeglut.h>  // glutMainLoopEvent
#include <X11/Xlib.h>     // XSetIOErrorHandler
#include <time.h>

#include <vector>

#include "app/callbacks.h"
#include "render/cleanup.h"
#include "render/data_file.h"
#include "render/stand_in.h"

constexpr int frameTimeoutMs = 20000;  // for one drawn frame, the first one (the window) included
constexpr int windowLimitMs = 20000;   // from the X connection to the window's creation
constexpr long idleStepNs = 1000000;   // between event polls while nothing is drawn

static int captureWidth = 0;
static int captureHeight = 0;
static void (*renderLoop)() = nullptr;

static GLenum captureFormat = GL_RGB;
static std::size_t frameBytes = 0;
static bool armed = false;    // the next swap of the chosen size ends the wait
static bool reading = false;  // and its frame is read
static bool unseen = false;   // the drawing is recorded, not rasterised: nothing to read or show
static bool drawn = false;
static int lastWidth = 0;  // size of the last frame swapped, for the time-out message
static int lastHeight = 0;
// Frames are read into each in turn, so that one can be encoded while the next is drawn.
static std::vector<unsigned char> pixels[2];
static int filling = 0;

void setCapture(int width, int height, PixelOrder order) {
    captureWidth = width;
    captureHeight = height;
    captureFormat = order == PixelOrder::rgb ? GL_RGB : GL_BGRA;
    frameBytes = bytesPerPixel(order) * static_cast<std::size_t>(width) * height;
}

void setRenderLoop(void (*run)()) { renderLoop = run; }

// ---- The stand-ins --------------------------------------------------------------------------

void glutSwapBuffers() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    lastWidth = viewport[2];
    lastHeight = viewport[3];
    if (armed && lastWidth == captureWidth && lastHeight == captureHeight) {
        armed = false;
        drawn = true;
        if (reading) {
            glReadBuffer(GL_BACK);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, captureWidth, captureHeight, captureFormat, GL_UNSIGNED_BYTE,
                         pixels[filling].data());
            return;  // nobody looks at the window: a frame that has been read needs no swap
        }
    }
    if (unseen) return;  // the back buffer holds only the clear: the window keeps its frame
    static void (*swap)() = realFunction<void (*)()>("glutSwapBuffers", "GLUT");
    swap();
}

// The viewer's start-up has loaded its data when it reaches GLUT; the X server's time starts.
void glutInit(int* argc, char** argv) {
    dataFileDone();
    setDeadline(windowLimitMs, "the X server did not open the window");
    static void (*init)(int*, char**) = realFunction<void (*)(int*, char**)>("glutInit", "GLUT");
    init(argc, argv);
}

// Without a window manager GLUT's own full-screen fallback does not reliably keep the window on
// the screen; a window placed and sized by hand is the same full screen, wherever it is asked for.
void glutFullScreen() {
    glutPositionWindow(0, 0);
    glutReshapeWindow(captureWidth, captureHeight);
}

// Xlib ends the process after this returns; the message says why first.
static int lostServer(Display*) { fail("lost the connection to the X server"); }

void glutMainLoop() {
    XSetIOErrorHandler(lostServer);
    if (renderLoop != nullptr) renderLoop();
}

// ---- Frames ---------------------------------------------------------------------------------

// Has the display callback draw a frame of the chosen size, as GLUT calls it for a redisplay.
static void waitForFrame(bool read) {
    glutPostRedisplay();  // also when nothing changed, as for the start-up frame
    reading = read;
    armed = true;
    drawn = false;
    const long long deadline = runningMs() + frameTimeoutMs;
    for (;;) {
        glutMainLoopEvent();
        if (drawn) return;
        if (runningMs() >= deadline) {
            fail("no " + std::to_string(captureWidth) + "x" + std::to_string(captureHeight) +
                 " frame was drawn (the window's last frame was " + std::to_string(lastWidth) +
                 "x" + std::to_string(lastHeight) +
                 "); unset DISPLAY to render on a private screen");
        }
        const timespec step = {0, idleStepNs};
        nanosleep(&step, nullptr);
    }
}

static void pressKeys(const std::string& keys) {
    for (char key : keys) keyboard(static_cast<unsigned char>(key), 0, 0);
}

// The buffers are made at the first capture: a figure needs none.
const unsigned char* captureAfterKeys(const std::string& keys) {
    pixels[filling].resize(frameBytes);
    pressKeys(keys);
    waitForFrame(true);
    const unsigned char* frame = pixels[filling].data();
    filling = 1 - filling;
    return frame;
}

void showAfterKeys(const std::string& keys) {
    pressKeys(keys);
    waitForFrame(false);
}

void drawUnseen() {
    unseen = true;
    waitForFrame(false);
    unseen = false;
}
