// Figures: one frame as vector primitives, in SVG, PDF or EPS, written by gl2ps from what the
// viewer's display callback draws while GL records it in feedback mode. Feedback carries neither
// line widths nor stipple, so the figure's lines, a mode in the chain of GL and GLUT layers, hand
// them to gl2ps as the viewer sets them.
#pragma once

#include "render/capture.h"
#include "render/layer/gl_layer.h"
#include "render/options.h"
#include "render/output.h"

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

// Has the viewer draw the frame the window shows once more, recorded, and writes it into
// output's file as job.kind at job.width x job.height. Fails with a one-line error.
void writeFigure(Output& output, const RenderJob& job, Capture& capture, FigureLines& lines);
