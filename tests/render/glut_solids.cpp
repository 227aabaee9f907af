// GLUT's solid sphere and cone as the real library makes them: on a private Xvfb, with GL's
// vertex array calls stood in for here (this program exports them, so the library's calls reach
// them first), the triangle strips it draws, each vertex with its normal. Prints them as JSON:
//   {"sphere": [[[x, y, z, nx, ny, nz], ...], ...], "cone": [...]}
// for the sphere and the cone the viewer asks for; the page test compares them with the page's.
#include <GL/freeglut.h>
#include <stdlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "kit/xvfb.h"

static const GLfloat* vertexArray = nullptr;
static const GLfloat* normalArray = nullptr;
static std::string strips;

extern "C" {
void glVertexPointer(GLint, GLenum, GLsizei, const void* pointer) {
    vertexArray = static_cast<const GLfloat*>(pointer);
}
void glNormalPointer(GLenum, GLsizei, const void* pointer) {
    normalArray = static_cast<const GLfloat*>(pointer);
}
// Tightly packed floats, as the library hands them; unsigned short indices.
void glDrawElements(GLenum mode, GLsizei count, GLenum, const void* indices) {
    if (mode != GL_TRIANGLE_STRIP) std::fprintf(stderr, "glut_solids: mode %u\n", mode);
    const GLushort* index = static_cast<const GLushort*>(indices);
    strips += strips.empty() || strips.back() == '[' ? "[" : ",[";
    for (GLsizei i = 0; i < count; ++i) {
        const GLfloat* v = vertexArray + 3 * index[i];
        const GLfloat* n = normalArray + 3 * index[i];
        char text[200];
        std::snprintf(text, sizeof text, "%s[%.9g,%.9g,%.9g,%.9g,%.9g,%.9g]", i ? "," : "", v[0],
                      v[1], v[2], n[0], n[1], n[2]);
        strips += text;
    }
    strips += "]";
}
void glDrawArrays(GLenum mode, GLint, GLsizei) {
    std::fprintf(stderr, "glut_solids: glDrawArrays(%u) is not recorded\n", mode);
}
}

int main(int argc, char** argv) {
    XvfbServer server;
    std::string error;
    if (!startXvfb(64, 64, &server, &error)) {
        std::fprintf(stderr, "glut_solids: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", displayName(server.displayNumber).c_str(), 1);
    glutInit(&argc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("glut_solids");
    strips = "[";
    glutSolidSphere(0.1, 12, 12);  // the marker's
    const std::string sphere = strips + "]";
    strips = "[";
    glutSolidCone(0.045, 0.35, 24, 24);  // an arrow's cone
    const std::string cone = strips + "]";
    std::printf("{\"sphere\":%s,\n\"cone\":%s}\n", sphere.c_str(), cone.c_str());
    glutExit();
    stopXvfb(&server);
    return 0;
}
