// GLUT's solid sphere and cone as the real library makes them: on a private Xvfb, with GL's
// vertex array calls stood in for (solid_strips.h), the triangle strips it draws, each vertex
// with its normal. Without arguments, prints them as JSON:
//   {"sphere": [[[x, y, z, nx, ny, nz], ...], ...], "cone": [...]}
// for the sphere and the cone the viewer asks for, which the page test compares with the page's;
// with solids named as solid_strips.h names them, prints each one's array calls after a line
// "== SOLID", for the render's own solids to be compared with.
#include <GL/freeglut.h>
#include <stdlib.h>

#include <cstdio>
#include <string>

#include "kit/xvfb.h"
#include "solid_strips.h"

static void sphere(double radius, int slices, int stacks) {
    glutSolidSphere(radius, slices, stacks);
}
static void cone(double base, double height, int slices, int stacks) {
    glutSolidCone(base, height, slices, stacks);
}

int main(int argc, char** argv) {
    XvfbServer server;
    std::string error;
    if (!startXvfb(64, 64, &server, &error)) {
        std::fprintf(stderr, "glut_solids: %s\n", error.c_str());
        return 1;
    }
    setenv("DISPLAY", displayName(server.displayNumber).c_str(), 1);
    int glutArgc = 1;
    glutInit(&glutArgc, argv);
    glutInitDisplayMode(GLUT_RGB | GLUT_DOUBLE | GLUT_DEPTH);
    glutCreateWindow("glut_solids");
    int status = 0;
    if (argc == 1) {
        glutSolidSphere(0.1, 12, 12);  // the marker's
        const std::string sphereStrips = takeStrips();
        glutSolidCone(0.045, 0.35, 24, 24);  // an arrow's cone
        const std::string coneStrips = takeStrips();
        std::printf("{\"sphere\":%s,\n\"cone\":%s}\n", sphereStrips.c_str(), coneStrips.c_str());
    }
    for (int i = 1; i < argc; ++i) {
        takeCalls();
        if (!drawNamedSolid(argv[i], {sphere, cone})) {
            std::fprintf(stderr, "glut_solids: no such solid: %s\n", argv[i]);
            status = 2;
            break;
        }
        std::printf("== %s\n%s", argv[i], takeCalls().c_str());
    }
    glutExit();
    stopXvfb(&server);
    return status;
}
