// Loaded with LD_PRELOAD, a driver that loses every drawing: each viewport is set beyond the
// window's right edge, at its own size, so that what is drawn falls outside the window while the
// clear still fills it. GL reports the viewport's size as asked.
#include <GL/gl.h>

#include "preload.h"

extern "C" void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    static auto real = next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    real(x + width, y, width, height);
}
