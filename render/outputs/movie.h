// Movies: the frames of a range, drawn one at a time, encoded by ffmpeg into the output's file
// and read back before the output is named. An MP4 is H.264 in one pass. A GIF takes two passes
// over the frames, so that its one palette is fitted to all of them while memory stays that of a
// frame or two: the first makes the palette, the second maps every frame onto it.
#pragma once

#include <functional>
#include <string>

#include "render/guard/output.h"
#include "render/modes/capture.h"
#include "render/shared/job.h"

// Draws a frame and returns it: width x height BGRA, rows from the bottom; it stays as it is until
// the next frame but one is drawn.
using DrawFrame = std::function<const unsigned char*(int frame)>;

// Starts ffmpeg for the first pass before the screen and the viewer start, so that its own
// start-up goes on while theirs does; writeMovie then draws the frames and hands them to it.
void startMovie(const Output& output, const RenderJob& job, const std::string& ffmpeg);
// capture: where the frames are drawn, told to read only what changed in views 1 to 3.
void writeMovie(Output& output, const RenderJob& job, const std::string& ffmpeg, Capture& capture,
                const DrawFrame& drawFrame);
