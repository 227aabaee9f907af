// How a picture, figure, movie or page looks beyond what the viewer draws: the ground it is drawn
// on, the colours of what is light on the viewer's black, the weight of its lines, and the box
// that --crop keeps.
#pragma once

#include <GL/gl.h>

#include <array>

#include "render/layer/gl_layer.h"
#include "render/shared/job.h"

// The look, a filter in front of the modes in the chain of GL and GLUT layers: colours lose the
// white the ground asks, the clear colour becomes the ground's, and line widths and dashes scale
// with the picture. On black at 1024x768 every call passes unchanged.
class Look : public GlLayer {
   public:
    // scaleLines: false for a page, whose lines its player scales to the window.
    Look(GlLayer* below, Ground ground, int width, int height, bool scaleLines);

    // For a picture on no ground: the clear colour of the next frame, black or white, both with
    // no alpha; what differs between the two frames is what lets the ground show through.
    void clearTo(bool white);

    void glClearColor(GLclampf red, GLclampf green, GLclampf blue, GLclampf alpha) override;
    void glColor3f(GLfloat red, GLfloat green, GLfloat blue) override;
    void glLineWidth(GLfloat width) override;
    void glLineStipple(GLint factor, GLushort pattern) override;

    // Lines and dashes from now on as a picture of width x height draws them: --crop's result,
    // drawn larger than the window.
    void scaleLinesFor(int width, int height);

   private:
    Ground ground_;
    float lineScale_;  // 0 for lines passed on as they are
};

// The factor of line widths and dash lengths at a size: its share of the default 1024x768, taken
// on its shorter side, which holds the scene's six units in every orientation.
float lineScale(int width, int height);

// A dash pattern of GL's (factor times each bit of pattern) with its lengths times scale. Below a
// factor of one, the pattern's bits are taken every second, fourth or eighth one.
void scaleStipple(float scale, GLint& factor, GLushort& pattern);

// A rectangle of the picture in pixels (of a figure's page in points), from the bottom left.
struct Box {
    int left = 0;
    int bottom = 0;
    int width = 0;
    int height = 0;
};

// Where a frame's drawing lies in the window: left, bottom, right, top, in pixels (a figure's
// points) from the bottom left.
using DrawnBox = std::array<float, 4>;

// What --crop keeps of job's picture when its drawing covers drawn: that and the margin around it,
// within the picture; all of it when nothing is drawn.
Box cropBox(const RenderJob& job, const DrawnBox& drawn);

// How --crop makes the most of --size: the frame drawn again through a viewport larger than the
// window (the projection keeps its six units across the shorter side, so the whole drawing and
// what it draws grow alike), moved so that what was drawn at --size (drawn) lands in the window's
// corner with the margin around it; the window then holds the result.
struct Enlargement {
    bool enlarged = false;  // false: the drawing at --size is as large as --size allows
    Box drawing;            // the viewport: its corner from the window's, its size
    int resultWidth = 0;    // about what the result will be, for its lines and text
    int resultHeight = 0;
};

// The drawing as much larger as the asked size allows, in the result's aspect (never larger than
// it), and no larger than GL's largest viewport (largestViewport on each side).
Enlargement enlargementFor(const RenderJob& job, const DrawnBox& drawn, int largestViewport);
