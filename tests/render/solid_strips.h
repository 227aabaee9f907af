// What GLUT's solids hand to GL, recorded by stand-ins for GL's vertex array calls that the
// program linking this defines (and exports, so that a library's calls reach them first): the
// array calls in order, and each triangle strip as its vertices with their normals.
#pragma once

#include <string>

// The triangle strips drawn since the last take, as JSON: [[[x, y, z, nx, ny, nz], ...], ...].
std::string takeStrips();

// Every array call since the last take, one a line, with each strip written out as in
// takeStrips; a call that is not a strip of indices is named, to show it was made.
std::string takeCalls();

// One solid as the command line of glut_solids and the solids test name it: "sphere:R:SL:ST" or
// "cone:B:H:SL:ST"; false when it names neither. draw is called with its numbers.
struct SolidDrawers {
    void (*sphere)(double radius, int slices, int stacks);
    void (*cone)(double base, double height, int slices, int stacks);
};
bool drawNamedSolid(const std::string& solid, const SolidDrawers& draw);
