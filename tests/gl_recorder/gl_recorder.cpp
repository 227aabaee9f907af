// Records each GL and GLUT call the viewer makes. Defines the entry points with the system
// headers' own prototypes, so a mismatch fails to compile.
#include "tests/gl_recorder/gl_recorder.h"

#include <GL/glut.h>

namespace {
// Each entry point below appends one GlCall to this list instead of drawing, and tests read it
// back through calls or callsNamed. The list grows until clear is called, so a test that wants
// only its own calls clears it first. The GLUT registration functions also keep the callback
// pointer, which a test can invoke itself because glutMainLoop dispatches nothing.
std::vector<GlCall> recorded;

// Braces reject narrowing, and int to double counts as narrowing for a value not known at compile
// time, so callers cast integer arguments while floats widen on their own. The text is copied into
// a std::string and must not be null.
void record(const char* name, std::initializer_list<double> args, const char* text = "") {
    recorded.push_back({name, std::vector<double>(args), text});
}

// Copies the n values at the time of the call, so the caller may reuse its array afterwards; v
// must hold at least n of them.
void recordVector(const char* name, const GLdouble* v, int n) {
    recorded.push_back({name, std::vector<double>(v, v + n), ""});
}
}  // namespace

// The text is left empty, so to match a glutCreateWindow call with a title, set text on the result
// before comparing.
GlCall glCall(const std::string& name, std::initializer_list<double> args) {
    return {name, std::vector<double>(args), ""};
}

void PrintTo(const GlCall& call, std::ostream* out) {
    *out << call.name << "(";
    // Empty until an argument has been printed, so a call with only a text has no leading comma:
    // glutCreateWindow("x"), but glColor3f(1, 0, 0).
    const char* separator = "";
    for (double a : call.args) {
        *out << separator << a;
        separator = ", ";
    }
    if (!call.text.empty()) *out << separator << '"' << call.text << '"';
    *out << ")";
}

namespace glRecorder {
// Each holds the pointer from the latest registration; clear does not touch them.
void (*displayCallback)() = nullptr;
void (*reshapeCallback)(int, int) = nullptr;
void (*keyboardCallback)(unsigned char, int, int) = nullptr;

// A reference to the live list, not a snapshot: later GL calls show up in it and may invalidate
// iterators, and clear empties it. Copy it to compare two moments.
const std::vector<GlCall>& calls() { return recorded; }

// Returns copies, which stay valid after clear; the result is empty when nothing matches.
std::vector<GlCall> callsNamed(const std::string& name) {
    std::vector<GlCall> found;
    for (const GlCall& call : recorded) {
        if (call.name == name) found.push_back(call);
    }
    return found;
}

void clear() { recorded.clear(); }

// Leaves the recorded calls alone, so a full reset needs clear as well.
void resetCallbacks() {
    displayCallback = nullptr;
    reshapeCallback = nullptr;
    keyboardCallback = nullptr;
}
}  // namespace glRecorder

// ---- GL -------------------------------------------------------------------------------------

extern "C" {

void glBegin(GLenum mode) { record("glBegin", {static_cast<double>(mode)}); }
void glEnd() { record("glEnd", {}); }
void glVertex3dv(const GLdouble* v) { recordVector("glVertex3dv", v, 3); }
void glNormal3dv(const GLdouble* v) { recordVector("glNormal3dv", v, 3); }
// Floats are recorded at float precision and compared exactly: a passed 0.1f equals an expected
// 0.1f, not the double 0.1.
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { record("glColor3f", {r, g, b}); }
void glLineWidth(GLfloat width) { record("glLineWidth", {width}); }
void glLineStipple(GLint factor, GLushort pattern) {
    record("glLineStipple", {static_cast<double>(factor), static_cast<double>(pattern)});
}
void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    record("glRotatef", {angle, x, y, z});
}
void glTranslatef(GLfloat x, GLfloat y, GLfloat z) { record("glTranslatef", {x, y, z}); }
void glEnable(GLenum cap) { record("glEnable", {static_cast<double>(cap)}); }
void glDisable(GLenum cap) { record("glDisable", {static_cast<double>(cap)}); }
void glPushMatrix() { record("glPushMatrix", {}); }
void glPopMatrix() { record("glPopMatrix", {}); }
void glClear(GLbitfield mask) { record("glClear", {static_cast<double>(mask)}); }
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    record("glClearColor", {r, g, b, a});
}
void glViewport(GLint x, GLint y, GLsizei w, GLsizei h) {
    record("glViewport", {static_cast<double>(x), static_cast<double>(y), static_cast<double>(w),
                          static_cast<double>(h)});
}
void glMatrixMode(GLenum mode) { record("glMatrixMode", {static_cast<double>(mode)}); }
void glLoadIdentity() { record("glLoadIdentity", {}); }
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear,
             GLdouble zFar) {
    record("glOrtho", {left, right, bottom, top, zNear, zFar});
}
// Four values are read whatever pname is, so p must point to at least four floats.
void glLightfv(GLenum light, GLenum pname, const GLfloat* p) {
    record("glLightfv",
           {static_cast<double>(light), static_cast<double>(pname), p[0], p[1], p[2], p[3]});
}
void glColorMaterial(GLenum face, GLenum mode) {
    record("glColorMaterial", {static_cast<double>(face), static_cast<double>(mode)});
}
void glMaterialfv(GLenum face, GLenum pname, const GLfloat* p) {
    record("glMaterialfv",
           {static_cast<double>(face), static_cast<double>(pname), p[0], p[1], p[2], p[3]});
}
void glMateriali(GLenum face, GLenum pname, GLint param) {
    record("glMateriali",
           {static_cast<double>(face), static_cast<double>(pname), static_cast<double>(param)});
}

// ---- GLUT -----------------------------------------------------------------------------------

void glutInit(int* pargc, char** argv) {
    // The argument count is left unchanged, and argv[0] is read only when the count is positive.
    record("glutInit", {static_cast<double>(*pargc)}, *pargc > 0 ? argv[0] : "");
}
void glutInitDisplayMode(unsigned int mode) {
    record("glutInitDisplayMode", {static_cast<double>(mode)});
}
void glutInitWindowSize(int w, int h) {
    record("glutInitWindowSize", {static_cast<double>(w), static_cast<double>(h)});
}
void glutInitWindowPosition(int x, int y) {
    record("glutInitWindowPosition", {static_cast<double>(x), static_cast<double>(y)});
}
int glutCreateWindow(const char* title) {
    record("glutCreateWindow", {}, title);
    // The same window id for every call.
    return 1;
}
void glutFullScreen() { record("glutFullScreen", {}); }
void glutReshapeFunc(void (*callback)(int, int)) {
    // The pointer is kept outside the record, which shows only that a registration took place and
    // when.
    glRecorder::reshapeCallback = callback;
    record("glutReshapeFunc", {});
}
void glutDisplayFunc(void (*callback)()) {
    glRecorder::displayCallback = callback;
    record("glutDisplayFunc", {});
}
void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) {
    glRecorder::keyboardCallback = callback;
    record("glutKeyboardFunc", {});
}
void glutMainLoop() { record("glutMainLoop", {}); }  // returns at once, unlike the real one
void glutPostRedisplay() { record("glutPostRedisplay", {}); }
void glutSwapBuffers() { record("glutSwapBuffers", {}); }
void glutSolidCone(double base, double height, GLint slices, GLint stacks) {
    // The sizes arrive as doubles and are recorded unrounded, so expected values here are double
    // literals.
    record("glutSolidCone",
           {base, height, static_cast<double>(slices), static_cast<double>(stacks)});
}
void glutSolidSphere(double radius, GLint slices, GLint stacks) {
    record("glutSolidSphere", {radius, static_cast<double>(slices), static_cast<double>(stacks)});
}

}  // extern "C"
