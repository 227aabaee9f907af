// The record, and the stand-ins for the GL and GLUT entry points that the viewer calls and no
// other part of the render stands in for. Each passes its call on to the library behind it until
// recording starts, and from then on only records it.
#include "render/page_recorder.h"

#include <GL/gl.h>
#include <GL/glut.h>

#include "render/moving_parts.h"
#include "render/stand_in.h"

// Each GL or GLUT function defined here looks at one flag. While it is clear, the call goes on to
// the library's own function; once startRecording has set it, a drawing call is appended to a
// shared list and goes no further. takeRecordedCalls hands that list over and leaves it empty, so
// its caller decides where one stretch of calls ends and the next begins. Flag and list have no
// lock, so all of this must run on one thread.
static bool recording = false;
// Kept in call order with nothing merged or dropped: GL is a state machine, so what a vertex or
// rotation means depends on the calls before it.
static std::vector<RecordedCall> record;

// Nothing here clears the flag again. State set in GL before this point leaves no trace in the
// record.
void startRecording() { recording = true; }

bool recordingPage() { return recording; }

void recordCall(const char* name, std::initializer_list<double> args) {
    record.push_back({name, std::vector<double>(args)});
}

// Copies the values at once, since the caller may reuse its array for the next call. At least
// count doubles must be readable there.
void recordVector(const char* name, const double* values, int count) {
    record.push_back({name, std::vector<double>(values, values + count)});
}

std::vector<RecordedCall> takeRecordedCalls() {
    // The swap moves the whole list out without copying a call. A second take straight after the
    // first returns an empty list.
    std::vector<RecordedCall> taken;
    taken.swap(record);
    return taken;
}

// Braces refuse an implicit integer to double conversion as narrowing, so enums and ints are
// converted explicitly, while floats may stand as they are.
static double number(GLenum value) { return static_cast<double>(value); }

// ---- GL: primitives -------------------------------------------------------------------------

void glBegin(GLenum mode) {
    if (recording) return recordCall("glBegin", {number(mode)});
    // Reached only when the call is passed on, and ahead of the vertices that glVertex3dv reports
    // through vertexDrawn.
    primitiveBegins();
    // Looked up on the first call that gets this far, then reused. Calling glBegin by name here
    // would enter this same function again without end.
    static auto real = realFunction<void (*)(GLenum)>("glBegin", "GL");
    real(mode);
}

void glEnd() {
    if (recording) return recordCall("glEnd", {});
    static auto real = realFunction<void (*)()>("glEnd", "GL");
    real();
}

void glVertex3dv(const GLdouble* v) {
    if (recording) return recordVector("glVertex3dv", v, 3);
    // Gets the vertex as passed, before GL applies its matrices.
    vertexDrawn(v);
    static auto real = realFunction<void (*)(const GLdouble*)>("glVertex3dv", "GL");
    real(v);
}

void glNormal3dv(const GLdouble* v) {
    if (recording) return recordVector("glNormal3dv", v, 3);
    static auto real = realFunction<void (*)(const GLdouble*)>("glNormal3dv", "GL");
    real(v);
}

void glClear(GLbitfield mask) {
    // The combined bits stay one number: colour and depth together, 0x4000 | 0x100, are recorded
    // as 16640.
    if (recording) return recordCall("glClear", {static_cast<double>(mask)});
    static auto real = realFunction<void (*)(GLbitfield)>("glClear", "GL");
    real(mask);
}

// ---- GL: matrices ---------------------------------------------------------------------------

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    // The float's own value is recorded: 0.1f becomes about 0.100000001, not 0.1.
    if (recording) return recordCall("glRotatef", {angle, x, y, z});
    static auto real =
        realFunction<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glRotatef", "GL");
    real(angle, x, y, z);
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    if (recording) return recordCall("glTranslatef", {x, y, z});
    static auto real = realFunction<void (*)(GLfloat, GLfloat, GLfloat)>("glTranslatef", "GL");
    real(x, y, z);
}

void glPushMatrix() {
    // No matrix is computed or saved while recording, so whatever replays the calls must keep its
    // own stack.
    if (recording) return recordCall("glPushMatrix", {});
    static auto real = realFunction<void (*)()>("glPushMatrix", "GL");
    real();
}

void glPopMatrix() {
    if (recording) return recordCall("glPopMatrix", {});
    static auto real = realFunction<void (*)()>("glPopMatrix", "GL");
    real();
}

void glMatrixMode(GLenum mode) {
    if (recording) return recordCall("glMatrixMode", {number(mode)});
    static auto real = realFunction<void (*)(GLenum)>("glMatrixMode", "GL");
    real(mode);
}

void glLoadIdentity() {
    if (recording) return recordCall("glLoadIdentity", {});
    static auto real = realFunction<void (*)()>("glLoadIdentity", "GL");
    real();
}

void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar) {
    if (recording) return recordCall("glOrtho", {left, right, bottom, top, zNear, zFar});
    static auto real =
        realFunction<void (*)(GLdouble, GLdouble, GLdouble, GLdouble, GLdouble, GLdouble)>(
            "glOrtho", "GL");
    real(left, right, bottom, top, zNear, zFar);
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (recording) {
        return recordCall("glViewport", {static_cast<double>(x), static_cast<double>(y),
                                         static_cast<double>(width), static_cast<double>(height)});
    }
    static auto real = realFunction<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport", "GL");
    real(x, y, width, height);
}

// ---- GL: light and material -----------------------------------------------------------------

void glLightfv(GLenum light, GLenum name, const GLfloat* p) {
    if (recording)
        return recordCall("glLightfv", {number(light), number(name), p[0], p[1], p[2], p[3]});
    static auto real = realFunction<void (*)(GLenum, GLenum, const GLfloat*)>("glLightfv", "GL");
    real(light, name, p);
}

void glMaterialfv(GLenum face, GLenum name, const GLfloat* p) {
    if (recording) {
        return recordCall("glMaterialfv", {number(face), number(name), p[0], p[1], p[2], p[3]});
    }
    static auto real = realFunction<void (*)(GLenum, GLenum, const GLfloat*)>("glMaterialfv", "GL");
    real(face, name, p);
}

void glMateriali(GLenum face, GLenum name, GLint value) {
    if (recording) {
        // One value follows face and name, so this record has three arguments where glMaterialfv
        // has six.
        return recordCall("glMateriali", {number(face), number(name), static_cast<double>(value)});
    }
    static auto real = realFunction<void (*)(GLenum, GLenum, GLint)>("glMateriali", "GL");
    real(face, name, value);
}

void glColorMaterial(GLenum face, GLenum mode) {
    if (recording) return recordCall("glColorMaterial", {number(face), number(mode)});
    static auto real = realFunction<void (*)(GLenum, GLenum)>("glColorMaterial", "GL");
    real(face, mode);
}

// ---- GLUT -----------------------------------------------------------------------------------
// A page has no window: what sets one up records nothing and returns.

void glutInitWindowSize(int width, int height) {
    if (recording) return;
    static auto real = realFunction<void (*)(int, int)>("glutInitWindowSize", "GLUT");
    real(width, height);
}

void glutInitWindowPosition(int x, int y) {
    if (recording) return;
    static auto real = realFunction<void (*)(int, int)>("glutInitWindowPosition", "GLUT");
    real(x, y);
}

void glutReshapeFunc(void (*callback)(int, int)) {
    // The callback is dropped, not kept: while recording, GLUT will not call it, so the code that
    // records has to call it directly.
    if (recording) return;
    static auto real = realFunction<void (*)(void (*)(int, int))>("glutReshapeFunc", "GLUT");
    real(callback);
}

void glutDisplayFunc(void (*callback)()) {
    if (recording) return;
    static auto real = realFunction<void (*)(void (*)())>("glutDisplayFunc", "GLUT");
    real(callback);
}

void glutPostRedisplay() {
    // Asks for no frame while recording; the next one comes only when the display code is called
    // again.
    if (recording) return;
    static auto real = realFunction<void (*)()>("glutPostRedisplay", "GLUT");
    real();
}

// The solids are recorded as the viewer asks for them; the page makes their triangles.
void glutSolidCone(double base, double height, GLint slices, GLint stacks) {
    if (recording) {
        return recordCall("glutSolidCone",
                          {base, height, static_cast<double>(slices), static_cast<double>(stacks)});
    }
    // The radius and the z range of the solid: a GLUT cone has its base at z = 0 and its tip at z
    // = height.
    solidDrawn(base, 0, height);
    static auto real =
        realFunction<void (*)(double, double, GLint, GLint)>("glutSolidCone", "GLUT");
    real(base, height, slices, stacks);
}

void glutSolidSphere(double radius, GLint slices, GLint stacks) {
    if (recording) {
        return recordCall("glutSolidSphere",
                          {radius, static_cast<double>(slices), static_cast<double>(stacks)});
    }
    // A sphere is centred on the origin, so radius 0.5 reports z from -0.5 to 0.5. Slices and
    // stacks don't matter, as the facets stay within the true sphere.
    solidDrawn(radius, -radius, radius);
    static auto real = realFunction<void (*)(double, GLint, GLint)>("glutSolidSphere", "GLUT");
    real(radius, slices, stacks);
}
