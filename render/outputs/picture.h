// A frame's pixels made into the picture that is written: on no ground, the alpha channel from the
// frame drawn twice; with --crop, the part that holds what is drawn.
#pragma once

#include "render/guard/output.h"
#include "render/modes/look.h"
#include "render/shared/job.h"

// The frame on no ground from the same frame drawn on black and on white (RGB, width x height,
// rows from the bottom): what the two grounds change is how much of the ground shows through.
// RGBA; the pixels stay until the next call.
Picture withoutGround(const unsigned char* onBlack, const unsigned char* onWhite, int width,
                      int height);

// The box of the picture's pixels that are not job's ground (on no ground, not wholly transparent).
DrawnBox drawnPixels(const Picture& picture, Ground ground);

// The part of the picture that --crop keeps: every pixel not of job's ground (on no ground, every
// one not wholly transparent) and the margin around them. It shares the picture's pixels.
Picture cropped(const Picture& picture, const RenderJob& job);
