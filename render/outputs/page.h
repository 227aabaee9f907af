// Pages: the whole loop (or --first to --last) as one HTML file that plays it in a browser. The
// viewer's own start-up, keys and display callback run with GL and GLUT recorded, not drawn (no
// window, no X display); the page holds what they sent, and its script draws that with WebGL.
#pragma once

#include "render/guard/output.h"
#include "render/modes/page_recorder.h"
#include "render/shared/job.h"

// Walks the viewer through its frames by its keys, recording each frame in each view, and writes
// the page into output's file. Fails with a one-line error.
void writePage(Output& output, const RenderJob& job, PageRecorder& recorder);
