// The render's GLUT calls: the window, the callbacks, the loop and the solids.
#include "render/layer/own_glut.h"

#include "render/guard/failure.h"
#include "render/layer/offscreen_context.h"
#include "render/layer/solids.h"

// ---- The window -----------------------------------------------------------------------------

void OwnGlut::glutInit(int*, char**) {}  // takes no options: the render passes none

void OwnGlut::glutInitDisplayMode(unsigned int mode) { displayMode_ = mode; }

void OwnGlut::glutInitWindowSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void OwnGlut::glutInitWindowPosition(int, int) {}  // a framebuffer has no place

// One window, at the size asked last, with the colour and depth buffers its display mode asks.
// Its first turn of the loop tells the reshape callback its size, as a window's mapping does.
int OwnGlut::glutCreateWindow(const char*) {
    if (windowMade_) fail("the viewer asked for a second window");
    makeOffscreenContext(width_, height_, (displayMode_ & GLUT_ALPHA) != 0,
                         (displayMode_ & GLUT_DEPTH) != 0);
    windowMade_ = true;
    reshapeDue_ = true;
    return 1;
}

void OwnGlut::glutFullScreen() {}  // the framebuffer is the whole picture already

// ---- The callbacks and the loop -------------------------------------------------------------

void OwnGlut::glutReshapeFunc(void (*callback)(int, int)) { reshape_ = callback; }

void OwnGlut::glutDisplayFunc(void (*callback)()) { display_ = callback; }

void OwnGlut::glutKeyboardFunc(void (*)(unsigned char, int, int)) {}  // no key reaches it

void OwnGlut::glutMainLoop() { fail("GLUT's main loop was asked for: the render runs its own"); }

void OwnGlut::glutPostRedisplay() { redisplayDue_ = true; }

void OwnGlut::glutSwapBuffers() {}  // the framebuffer is read where it is drawn

// Without a reshape callback GLUT sets the viewport to the window.
void OwnGlut::runEvents() {
    if (!windowMade_) return;
    if (reshapeDue_) {
        reshapeDue_ = false;
        if (reshape_ != nullptr) {
            reshape_(width_, height_);
        } else {
            glViewport(0, 0, width_, height_);
        }
    }
    if (redisplayDue_ && display_ != nullptr) {
        redisplayDue_ = false;
        display_();
    }
}

// ---- The solids -----------------------------------------------------------------------------

void OwnGlut::glutSolidCone(double base, double height, GLint slices, GLint stacks) {
    drawSolidCone(base, height, slices, stacks);
}

void OwnGlut::glutSolidSphere(double radius, GLint slices, GLint stacks) {
    drawSolidSphere(radius, slices, stacks);
}
