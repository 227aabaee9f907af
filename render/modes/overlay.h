// What is drawn over the viewer's scene when the command line asks for it: a title, a readout of
// the frame, the values along the axes, a key to the marker, the arrow and the ring, and the
// marker's path. The overlay is a mode in the chain of GL and GLUT layers, under the look: at each
// swap of a frame the viewer has drawn, it draws its own part in the window's coordinates with
// matrices of its own, puts GL's state back, and passes the swap on to the capture, which reads
// the frame. Pictures and movies get the text in pixels from a real font (font.h); figures get it
// as text that gl2ps writes in a standard font (selectable and searchable), in the figure's
// points. The viewer's own drawing and its stroked letters are left as they are.
#pragma once

#include <memory>
#include <string>

#include "render/layer/gl_layer.h"
#include "render/modes/figure_lines.h"
#include "render/modes/font.h"
#include "render/modes/moving_parts.h"
#include "render/shared/job.h"

class Overlay : public GlLayer {
   public:
    // lineOfRow: the data file's line of each sample row (numberDataLines), for the readout and
    // the key;
    // lines: the figure's, or null for pictures and movies; watch: told where the text that
    // changes from frame to frame lies, so that a movie's frames read it.
    Overlay(GlLayer* below, const RenderJob& job, const long long* lineOfRow, FigureLines* lines,
            MovingPartsWatch* watch);

    // The frame the next drawings show; -1 for the start-up frame.
    void showFrame(int frame) { frame_ = frame; }

    // For --crop's enlarged drawing: the frame is drawn through a viewport of drawingWidth x
    // drawingHeight, and the result is resultHeight high. The layout's places grow with the
    // drawing, the text keeps the size it has in a picture of the result's height.
    // drawAt(width, height, height) is the window's own again.
    void drawAt(int drawingWidth, int drawingHeight, int resultHeight);

    void glBegin(GLenum mode) override;
    void glutSwapBuffers() override;

   private:
    struct Text;
    void drawText(const Text& text);
    void tellWatch(const Text& text);
    std::string readoutText() const;
    void project(double x, double y, double z, double window[2]) const;
    void drawTicks();
    void drawPath();
    void drawLegend(double top);

    const RenderJob& job_;
    const long long* lineOfRow_;
    FigureLines* lines_;
    MovingPartsWatch* watch_;
    std::unique_ptr<TextFont> font_;  // for pictures and movies only
    std::string dataName_;            // the data file as the key names it
    int frame_ = -1;
    bool viewKnown_ = false;  // the frame's view matrices are kept
    double view_[36] = {};    // the view's modelview, projection and viewport, as GL keeps them
    int textSize_;            // pixels (points for a figure) to the em
    int layoutSize_;          // the em of the margins, at --size
    int drawingWidth_;        // of the viewport the frame is drawn through
    int drawingHeight_;
    double across_ = 1;  // the drawing's size over the window's
    double up_ = 1;
};

// The size of the text over the scene at a picture's, figure's or movie's size: 1/40 of its
// height, and never below 7.
int overlayTextSize(int height);
