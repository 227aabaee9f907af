// Figures: one frame as vector primitives, in SVG, PDF or EPS, written by gl2ps from what the
// viewer's display callback draws while GL records it in feedback mode. Feedback carries neither
// line widths nor stipple, so the figure's lines (modes/figure_lines.h) hand them to gl2ps as the
// viewer sets them.
#pragma once

#include "render/guard/output.h"
#include "render/modes/capture.h"
#include "render/modes/figure_lines.h"
#include "render/shared/job.h"

// Has the viewer draw the frame the window shows once more, recorded, and writes it into
// output's file as job.kind at job.width x job.height. Fails with a one-line error.
void writeFigure(Output& output, const RenderJob& job, Capture& capture, FigureLines& lines);
