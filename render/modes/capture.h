// The capture, the mode in the chain of GL and GLUT layers that holds the window and reads its
// frames; the render's hold on the viewer's start-up sequence, which it runs unchanged. It takes
// six GLUT calls: glutInitDisplayMode adds an alpha channel for a movie's frames on the render's
// own Xvfb, so that the back buffer holds them as they are read; glutInit ends the data file's
// time limit, starts the window's and takes GLUT's and Xlib's errors into the render's own
// messages; glutCreateWindow makes a window of the chosen size at the screen's origin, that takes
// no input and whose closing fails the render; glutKeyboardFunc keeps the viewer's keys from GLUT,
// so that only the render presses them; glutSwapBuffers reads the finished frame from the back
// buffer in place of the real swap (Mesa's software rasteriser does not reliably keep the front
// buffer, and nobody looks at the window), and after a drawing that GL only records, or that only
// measures where a movie frame's moving parts land, neither reads nor swaps; glutFullScreen puts
// the window at the screen's origin at the chosen size, which on the render's own Xvfb (a screen of
// exactly that size) is the full screen, and on a display that is there anyway a window of that
// size instead of all of its screen. The render runs its own loop after the start-up, in place of
// GLUT's.
#pragma once

#include <X11/Xlib.h>

#include <string>
#include <vector>

#include "render/layer/gl_layer.h"
#include "render/modes/moving_parts.h"

// The bytes of a captured pixel: RGB for a picture; for a movie BGRA, the order the back buffer
// holds them in, which GL reads without converting and ffmpeg turns into video fastest.
enum class PixelOrder { rgb, bgra };
constexpr int bytesPerPixel(PixelOrder order) { return order == PixelOrder::rgb ? 3 : 4; }

class Capture : public GlLayer {
   public:
    // Frames of width x height in order; displayGiven: the display is the user's (DISPLAY given)
    // rather than the render's own Xvfb, for the messages' advice. watch, which is below, tells a
    // movie's frames where they changed.
    Capture(MovingPartsWatch* watch, int width, int height, PixelOrder order, bool displayGiven);

    // Hands keys to the viewer's keyboard callback, as GLUT does for key presses, then has the
    // frame drawn and returns its pixels: width x height in the chosen order, rows from the
    // bottom. The frame stays as it is until the next capture but one. Fails with a one-line
    // error when no frame of the chosen size is drawn in time, or when a frame read whole holds
    // nothing but the ground.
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
    // swap reads nothing and shows nothing (the back buffer holds only the clear). Fails as
    // captureAfterKeys does.
    void drawUnseen();

    void glutInit(int* argc, char** argv) override;
    void glutInitDisplayMode(unsigned int mode) override;
    int glutCreateWindow(const char* title) override;
    void glutFullScreen() override;
    void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) override;
    void glutSwapBuffers() override;

   private:
    bool onlyGround(const unsigned char* frame) const;
    [[noreturn]] void failLostDrawing() const;
    void waitForFrame(bool read);
    void drawChangedPart();
    bool windowExists();

    MovingPartsWatch* watch_;
    int width_;
    int height_;
    GLenum format_;
    std::size_t frameBytes_;
    bool armed_ = false;      // the next swap of the chosen size ends the wait
    bool reading_ = false;    // and its frame is read
    bool unseen_ = false;     // the drawing is recorded, not rasterised: nothing to read or show
    bool measuring_ = false;  // the drawing only shows where its moving parts land
    bool drawn_ = false;
    int realSwaps_ = 0;  // each may leave the back buffer undefined
    int lastWidth_ = 0;  // size of the last frame swapped, for the time-out message
    int lastHeight_ = 0;
    // Frames are read into each in turn, so that one can be encoded while the next is drawn.
    std::vector<unsigned char> pixels_[2];
    int filling_ = 0;
    bool partialReads_ = false;
    bool boundedReads_ = false;
    FrameParts parts_;                  // what the frame being captured reads
    Display* windowDisplay_ = nullptr;  // the window's connection and handle
    Window windowHandle_ = 0;
};
