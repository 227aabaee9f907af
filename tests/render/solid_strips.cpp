// The stand-ins for GL's vertex array calls, recording what reaches them.
#include "solid_strips.h"

#include <GL/gl.h>

#include <cstdio>
#include <sstream>
#include <string>

// Both pointers are kept as given, with no copy of the floats, so the arrays must still be alive
// when glDrawElements reads them, and both pointer calls must come before it.
static const GLfloat* vertexArray = nullptr;
static const GLfloat* normalArray = nullptr;
static std::string strips;  // since the last takeStrips, without the enclosing brackets
static std::string calls;   // since the last takeCalls

// One recorded call as a line: "glDrawArrays" with {4, 0, 36} gives "glDrawArrays(4,0,36)" and a
// newline.
static std::string numbered(const char* name, std::initializer_list<long> numbers) {
    std::string line = name;
    const char* separator = "(";
    // The opening bracket is the first number's separator, so an empty list gets its whole "()"
    // after the loop.
    for (long n : numbers) line += separator + std::to_string(n), separator = ",";
    return line + (numbers.size() == 0 ? "()" : ")") + "\n";
}

extern "C" {
void glEnableClientState(GLenum array) { calls += numbered("glEnableClientState", {array}); }
void glDisableClientState(GLenum array) { calls += numbered("glDisableClientState", {array}); }
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    calls += numbered("glVertexPointer", {size, static_cast<long>(type), stride});
    vertexArray = static_cast<const GLfloat*>(pointer);
}
void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    calls += numbered("glNormalPointer", {static_cast<long>(type), stride});
    normalArray = static_cast<const GLfloat*>(pointer);
}
// Tightly packed floats, as the library hands them; unsigned short indices.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    const GLushort* index = static_cast<const GLushort*>(indices);
    std::string strip = "[";
    for (GLsizei i = 0; i < count; ++i) {
        // Three floats to a vertex: index 2 starts at float 6 in both arrays.
        const GLfloat* v = vertexArray + 3 * index[i];
        const GLfloat* n = normalArray + 3 * index[i];
        char text[200];
        // Nine significant digits tell any two different floats apart, so strips can be compared
        // exactly as text.
        std::snprintf(text, sizeof text, "%s[%.9g,%.9g,%.9g,%.9g,%.9g,%.9g]", i ? "," : "", v[0],
                      v[1], v[2], n[0], n[1], n[2]);
        strip += text;
    }
    strip += "]";
    strips += (strips.empty() ? "" : ",") + strip;
    calls += numbered("glDrawElements", {static_cast<long>(mode), count, static_cast<long>(type)}) +
             strip + "\n";
}
void glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    calls += numbered("glDrawArrays", {static_cast<long>(mode), first, count});
}
void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void*) {
    calls += numbered("glTexCoordPointer", {size, static_cast<long>(type), stride});
}
}

// Leaves the recorded calls alone, so a later takeCalls still shows these strips; with nothing
// drawn it gives "[]".
std::string takeStrips() {
    const std::string taken = "[" + strips + "]";
    strips.clear();
    return taken;
}

// Drops the strips too, since the calls already spell them out: when both are wanted, takeStrips
// comes first.
std::string takeCalls() {
    const std::string taken = calls;
    calls.clear();
    strips.clear();
    return taken;
}

bool drawNamedSolid(const std::string& solid, const SolidDrawers& draw) {
    std::istringstream fields(solid);
    std::string kind;
    std::getline(fields, kind, ':');
    double a = 0;
    double b = 0;
    int slices = 0;
    int stacks = 0;
    char colon = 0;
    // "sphere:1.5:16:8" gives radius 1.5, 16 slices and 8 stacks. The last number must run to the
    // end of the text, which sets eof, so "sphere:1.5:16:8:2" is refused.
    if (kind == "sphere" && fields >> a >> colon >> slices >> colon >> stacks && fields.eof()) {
        draw.sphere(a, slices, stacks);
        return true;
    }
    if (kind == "cone" && fields >> a >> colon >> b >> colon >> slices >> colon >> stacks &&
        fields.eof()) {
        draw.cone(a, b, slices, stacks);
        return true;
    }
    return false;
}
