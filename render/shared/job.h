// What to render (one frame as a picture or a vector figure, a range of frames as a movie or a
// page, or the frame table), how, and where to: the render's shared vocabulary, which the command
// line fills in and every room reads.
#pragma once

#include <string>
#include <vector>

#include "render/shared/output_kind.h"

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
    int dpi = 0;            // a picture's resolution tag, dots per inch; 0 for none
    bool crop = false;      // trim the ground around what is drawn
    int cropMargin = -1;    // left around it, in --size units; -1 for one that scales with the size
    std::string tablePath;  // --table: the frame table's file, written in place of a picture
    std::string fixedPath;  // --check --fixed: the data as meant, written in place of the report
    // What is drawn over the scene, in every kind of output; none of it by default.
    std::string title;     // above the scene; empty for none
    bool readout = false;  // the frame, its sample's line and its time, in a corner
    bool ticks = false;    // the values along the axes
    bool legend = false;   // the key to the marker, the arrow and the ring
    bool path = false;     // the marker's path through the loop

    bool hasText() const { return !title.empty() || readout || ticks || legend; }
    bool hasOverlay() const { return hasText() || path; }
};
