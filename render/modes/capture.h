// The capture, the mode in the chain of GL and GLUT layers that holds the window and reads its
// frames; the render's hold on the viewer's start-up sequence, which it runs unchanged. It takes
// four GLUT calls: glutInitDisplayMode adds an alpha channel for a movie's frames, so that the
// framebuffer holds them as they are read; glutInit ends the data file's time limit and starts
// the window's; glutCreateWindow makes the window (the render's own GLUT's framebuffer) at the
// chosen size; glutSwapBuffers reads the finished frame, and after a drawing that GL only
// records, or that only measures where a movie frame's moving parts land, reads nothing. No key
// reaches the viewer but those the render presses. The render runs its own loop after the
// start-up, in place of GLUT's.
#pragma once

#include <string>
#include <vector>

#include "render/layer/gl_layer.h"
#include "render/layer/own_glut.h"
#include "render/modes/moving_parts.h"

// The bytes of a captured pixel: RGB for a picture; for a movie BGRA, which GL reads from a
// framebuffer with alpha without converting and ffmpeg turns into video fastest.
enum class PixelOrder { rgb, bgra };
constexpr int bytesPerPixel(PixelOrder order) { return order == PixelOrder::rgb ? 3 : 4; }

class Capture : public GlLayer {
   public:
    // Frames of width x height in order. watch, which is below, tells a movie's frames where they
    // changed; glut, below it, runs the loop.
    Capture(MovingPartsWatch* watch, OwnGlut* glut, int width, int height, PixelOrder order);

    // Hands keys to the viewer's keyboard callback, as GLUT does for key presses, then has the
    // frame drawn and returns its pixels: width x height in the chosen order, rows from the
    // bottom. The frame stays as it is until the next capture but one. Fails with a one-line
    // error when no frame of the chosen size is drawn, or when a frame read whole holds nothing
    // but the ground.
    const unsigned char* captureAfterKeys(const std::string& keys);

    // For a movie's frames from the second on, whether only the part that changed is drawn and
    // read (moving_parts.h); what the last captured frame's read covered.
    void setPartialReads(bool partial);
    const FrameParts& capturedParts() const { return parts_; }
    // For a movie's frames drawn whole (a turning view), whether only the part that differs from
    // the ground here or in the frame before is read, from the second frame on.
    void setBoundedReads(bool bounded);

    // The same without reading the frame: afterwards the window has the chosen size, and the
    // projection and light that its reshape set.
    void showAfterKeys(const std::string& keys);

    // Has the display callback draw the frame once more, for GL to record in feedback mode: its
    // swap reads nothing (the framebuffer holds only the clear). Fails as
    // captureAfterKeys does.
    void drawUnseen();

    // For --crop's enlarged drawing: the frames from now on are drawn through this viewport, of
    // any size, which the window shows from its corner at x, y (the window keeps its size);
    // drawThrough(0, 0, width, height) is the window's own again.
    void drawThrough(int x, int y, int width, int height);

    void glutInit(int* argc, char** argv) override;
    void glutInitDisplayMode(unsigned int mode) override;
    int glutCreateWindow(const char* title) override;
    void glutSwapBuffers() override;

   private:
    bool onlyGround(const unsigned char* frame) const;
    [[noreturn]] void failLostDrawing() const;
    void waitForFrame(bool read);
    void drawChangedPart();

    MovingPartsWatch* watch_;
    OwnGlut* glut_;
    int width_;
    int height_;
    int drawingWidth_;  // of the viewport frames are drawn through
    int drawingHeight_;
    GLenum format_;
    std::size_t frameBytes_;
    bool armed_ = false;      // the next swap of the chosen size ends the wait
    bool reading_ = false;    // and its frame is read
    bool unseen_ = false;     // the drawing is recorded, not rasterised: nothing to read or show
    bool measuring_ = false;  // the drawing only shows where its moving parts land
    bool drawn_ = false;
    int realSwaps_ = 0;  // swaps not read: the frame after each is taken whole
    int lastWidth_ = 0;  // size of the last frame swapped, for the message
    int lastHeight_ = 0;
    // Frames are read into each in turn, so that one can be encoded while the next is drawn.
    std::vector<unsigned char> pixels_[2];
    int filling_ = 0;
    bool partialReads_ = false;
    bool boundedReads_ = false;
    FrameParts parts_;  // what the frame being captured reads
};
