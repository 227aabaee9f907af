// Reading a finished movie back before it is given its name: an encoder can exit 0 with a file it
// never finished (a full disk while the MP4's index is written, for one), so the file itself
// must show that it is whole: every MP4 box inside the file, its index and its video track with
// one sample per frame at the asked size; a GIF with the asked size, one image per frame, and
// its trailer as the last byte.
#pragma once

#include <string>

#include "render/shared/output_kind.h"

// "" when the file open as fd is such a movie; else what is wrong with it.
std::string checkMovie(int fd, OutputKind kind, int width, int height, int frames);
