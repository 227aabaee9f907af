// The figure's lines, handed to gl2ps beside GL.
#include "render/modes/figure_lines.h"

#include <gl2ps.h>

void FigureLines::glLineWidth(GLfloat width) {
    below().glLineWidth(width);
    if (recording) gl2psLineWidth(width);
    if (measuring) glPassThrough(width);
}

void FigureLines::glEnable(GLenum capability) {
    below().glEnable(capability);
    if (recording && capability == GL_LINE_STIPPLE) gl2psEnable(GL2PS_LINE_STIPPLE);
}

void FigureLines::glDisable(GLenum capability) {
    below().glDisable(capability);
    if (recording && capability == GL_LINE_STIPPLE) gl2psDisable(GL2PS_LINE_STIPPLE);
}

// gl2ps takes the pattern when stipple is switched on; one set while it is on starts anew.
void FigureLines::glLineStipple(GLint factor, GLushort pattern) {
    below().glLineStipple(factor, pattern);
    if (recording && glIsEnabled(GL_LINE_STIPPLE)) {
        gl2psDisable(GL2PS_LINE_STIPPLE);
        gl2psEnable(GL2PS_LINE_STIPPLE);
    }
}
