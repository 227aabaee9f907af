// The command line of orbit-viewer-render: what to render (one frame as a picture or a vector
// figure, or a range of frames as a movie), how, and where to. Parsing only; nothing is checked
// against the file system here.
#pragma once

#include <string>
#include <vector>

#include "render/output_kind.h"

// What the scene is drawn on: the viewer's black, white, or nothing (transparent).
enum class Ground { black, white, none };

struct RenderJob {
    std::string outputPath;
    OutputKind kind = OutputKind::png;
    bool startupFrame = true;   // a picture or figure of the frame shown before the first key
    int frame = 0;              // its frame when not the start-up frame
    std::vector<int> pictures;  // --frames: one picture of each, named by the pattern in outputPath
    int first = 0;              // a movie's or a page's frames, first to last
    int last = 0;
    int view = 1;
    int width = 1024;
    int height = 768;
    int fps = 25;
    std::string dataPath;  // empty: "dat.dat" in the working directory
    bool force = false;    // replace an existing output file
    bool strict = false;   // any finding of the data's check fails the render
    Ground ground = Ground::black;
    int dpi = 0;          // a picture's resolution tag, dots per inch; 0 for none
    bool crop = false;    // trim the ground around what is drawn
    int cropMargin = -1;  // left around it, in --size units; -1 for one that scales with the size
};

enum class ParseResult { render, check, help, version, error };

// Fills job from the arguments; on error, the one-line reason in error.
ParseResult parseOptions(int argc, char** argv, RenderJob& job, std::string& error);

// The --help text: every option with its default.
const char* usageText();

// The --version line: the program's name and the project's version.
const char* versionText();

// The name of the picture of a frame with --frames: the pattern's one number field, %d or %0Nd,
// filled in with the frame; "%%" stands for "%".
std::string pictureName(const std::string& pattern, int frame);
