// The kinds of output, taken from the output's extension, and what each one is.
#pragma once

#include <string>

// Taken from the output's extension.
enum class OutputKind { png, svg, pdf, eps, mp4, gif, html };

bool isMovie(OutputKind kind);
bool isFigure(OutputKind kind);
// A movie or a page: a range of frames, shown at a rate.
bool takesFrameRange(OutputKind kind);
// "PNG", "SVG", ... for messages.
const char* kindName(OutputKind kind);

// The kind whose extension, in any case, name ends in (".SVG" is .svg); false for none.
bool kindOfExtension(const std::string& name, OutputKind& kind);
