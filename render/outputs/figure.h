// Figures: one frame as vector primitives, in SVG, PDF or EPS, written by gl2ps from what the
// viewer's display callback draws while GL records it in feedback mode. Feedback carries neither
// line widths nor stipple, so the figure's lines (modes/figure_lines.h) hand them to gl2ps as the
// viewer sets them.
#pragma once

#include "render/guard/output.h"
#include "render/modes/capture.h"
#include "render/modes/figure_lines.h"
#include "render/modes/look.h"
#include "render/shared/job.h"

// What --crop keeps of the frame the window shows, from a recording of its own drawing through
// the capture's viewport: its box in the window's points from the bottom left (every line widened
// by half its width), as left, bottom, right, top; left >= right when nothing is drawn.
DrawnBox figureExtent(const Output& output, const RenderJob& job, Capture& capture,
                      FigureLines& lines);

// Has the viewer draw the frame the window shows once more, recorded through the viewport
// drawing, and writes the part page of the window into output's file as job.kind. Fails with a
// one-line error.
void writeFigure(Output& output, const RenderJob& job, Capture& capture, FigureLines& lines,
                 const Box& page, const Box& drawing);
