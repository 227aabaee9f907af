// The command line of orbit-viewer-render, read into the job (shared/job.h). Parsing only;
// nothing is checked against the file system here.
#pragma once

#include <string>

#include "render/shared/job.h"

enum class ParseResult { render, check, fixed, table, help, version, error };

// Fills job from the arguments; on error, the one-line reason in error.
ParseResult parseOptions(int argc, char** argv, RenderJob& job, std::string& error);

// The --help text: every option with its default.
const char* usageText();

// The --version line: the program's name and the project's version.
const char* versionText();

// The name of the picture of a frame with --frames: the pattern's one number field, %d or %0Nd,
// filled in with the frame; "%%" stands for "%".
std::string pictureName(const std::string& pattern, int frame);
