// The figure's lines, a mode in the chain of GL and GLUT layers: GL's feedback, from which gl2ps
// makes a figure, carries neither line widths nor stipple, so this hands them to gl2ps as the
// viewer sets them.
#pragma once

#include "render/layer/gl_layer.h"

// The line state of a figure: every call passes on, and while a page is open line widths and
// stipple go to gl2ps too; while the drawing's extent is measured, line widths go into GL's
// feedback with it.
class FigureLines : public GlLayer {
   public:
    explicit FigureLines(GlLayer* below) : GlLayer(below) {}

    void glLineWidth(GLfloat width) override;
    void glEnable(GLenum capability) override;
    void glDisable(GLenum capability) override;
    void glLineStipple(GLint factor, GLushort pattern) override;

    bool recording = false;  // a gl2ps page is open
    bool measuring = false;  // GL records for the drawing's extent
};
