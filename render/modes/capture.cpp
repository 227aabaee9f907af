// The capture's GLUT calls and the wait for a drawn frame.
#include "render/modes/capture.h"

#include <algorithm>  // std::swap
#include <cmath>      // std::lround
#include <vector>

#include "app/callbacks.h"
#include "render/data/data_file.h"
#include "render/guard/failure.h"
#include "render/guard/guard.h"

constexpr int windowLimitMs = 20000;  // from GLUT's start to the window's creation

Capture::Capture(MovingPartsWatch* watch, OwnGlut* glut, int width, int height, PixelOrder order)
    : GlLayer(watch),
      watch_(watch),
      glut_(glut),
      width_(width),
      height_(height),
      drawingWidth_(width),
      drawingHeight_(height),
      format_(order == PixelOrder::rgb ? GL_RGB : GL_BGRA),
      frameBytes_(bytesPerPixel(order) * static_cast<std::size_t>(width) * height) {}

// ---- The swap -------------------------------------------------------------------------------

// Whether the whole frame just read holds nothing but the ground it was cleared to. The scene's
// axes cross at the frame's centre, so a drawn frame ends the look there at its first pixels.
bool Capture::onlyGround(const unsigned char* frame) const {
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    unsigned char ground[3];
    for (int c = 0; c < 3; ++c) ground[c] = static_cast<unsigned char>(std::lround(clear[c] * 255));
    if (format_ == GL_BGRA) std::swap(ground[0], ground[2]);
    const std::size_t pixel = format_ == GL_RGB ? 3 : 4;
    const std::size_t count = static_cast<std::size_t>(width_) * height_;
    const std::size_t centre = static_cast<std::size_t>(height_ / 2) * width_ + width_ / 2;
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned char* p = frame + (centre + i) % count * pixel;
        if (p[0] != ground[0] || p[1] != ground[1] || p[2] != ground[2]) return false;
    }
    return true;
}

void Capture::glutSwapBuffers() {
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    lastWidth_ = viewport[2];
    lastHeight_ = viewport[3];
    const bool chosenSize = lastWidth_ == drawingWidth_ && lastHeight_ == drawingHeight_;
    if (armed_ && chosenSize && measuring_) {
        // Only where the moving parts land: nothing was drawn, nothing is read or shown.
        armed_ = false;
        drawn_ = true;
        parts_ = watch_->partsToRead(width_, height_);
        return;
    }
    if (partialReads_) watch_->forgetDrawing();  // only a measuring drawing counts
    if (armed_ && chosenSize) {
        armed_ = false;
        drawn_ = true;
        if (reading_) {
            if (boundedReads_) parts_ = watch_->partsToRead(width_, height_);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // Into its own place in the frame's buffer; GL counts rows from the bottom.
            const PixelBox& box = parts_.read;
            const int bottom = height_ - box.y - box.height;
            const std::size_t at =
                (static_cast<std::size_t>(bottom) * width_ + box.x) * (format_ == GL_RGB ? 3 : 4);
            glPixelStorei(GL_PACK_ROW_LENGTH, width_);
            glReadPixels(box.x, bottom, box.width, box.height, format_, GL_UNSIGNED_BYTE,
                         pixels_[filling_].data() + at);
            glPixelStorei(GL_PACK_ROW_LENGTH, 0);
            // A part read may rightly hold the ground alone: where the marker was.
            if (parts_.whole && onlyGround(pixels_[filling_].data())) failLostDrawing();
            return;  // a frame that has been read needs no swap
        }
    }
    if (boundedReads_) watch_->forgetDrawing();  // only a drawing that is read counts
    if (unseen_) return;  // the framebuffer holds only the clear: nothing to show
    // A frame swapped but not read: the next one is drawn and taken whole.
    if (partialReads_) watch_->watch(true);
    ++realSwaps_;
    below().glutSwapBuffers();
}

// A movie's frames are read as BGRA: its window asks for an alpha channel as well, so that the
// framebuffer holds them in that very form and GL copies them out without converting each pixel;
// the scene blends nothing, so its colours stay as they are.
void Capture::glutInitDisplayMode(unsigned int mode) {
    below().glutInitDisplayMode(format_ == GL_BGRA ? mode | GLUT_ALPHA : mode);
}

// A frame read back as its ground alone: the drawing went elsewhere, a fault of the render's or
// of the GL driver's.
void Capture::failLostDrawing() const {
    fail("the drawing of a " + std::to_string(width_) + "x" + std::to_string(height_) +
         " frame of " + workInProgress() +
         " was lost: nothing but the ground came back from GL; please report this" +
         addressSpaceLimit());
}

// The viewer's start-up has loaded its data when it reaches GLUT; the window's time starts.
void Capture::glutInit(int* argc, char** argv) {
    dataFileDone();
    setDeadline(windowLimitMs, "the GL context was not made");
    below().glutInit(argc, argv);
}

// The window is made at the chosen size, whatever the viewer asks.
int Capture::glutCreateWindow(const char* title) {
    below().glutInitWindowSize(width_, height_);
    below().glutInitWindowPosition(0, 0);
    const int window = below().glutCreateWindow(title);
    checkExitFirst();  // before whatever the GL driver registered to run at exit
    return window;
}

// ---- Frames ---------------------------------------------------------------------------------

// Has the display callback draw a frame of the chosen size, as GLUT's loop calls it for a
// redisplay.
void Capture::waitForFrame(bool read) {
    glutPostRedisplay();  // also when nothing changed, as for the start-up frame
    reading_ = read;
    armed_ = true;
    drawn_ = false;
    glut_->runEvents();
    if (!drawn_) {
        fail("no " + std::to_string(width_) + "x" + std::to_string(height_) +
             " frame was drawn (the last frame was " + std::to_string(lastWidth_) + "x" +
             std::to_string(lastHeight_) + ")");
    }
}

static void pressKeys(const std::string& keys) {
    for (char key : keys) keyboard(static_cast<unsigned char>(key), 0, 0);
}

// A frame of a movie, drawn only where it changed: the drawing is done once with nothing let
// through, which tells where its moving parts land (moving_parts.h), then again with only the part
// that changed let through; the framebuffer keeps the rest from the frames before. GL draws each
// pixel the same whatever else is let through, so the frame is the one drawn whole.
void Capture::drawChangedPart() {
    glEnable(GL_SCISSOR_TEST);
    glScissor(0, 0, 0, 0);
    measuring_ = true;
    waitForFrame(false);
    measuring_ = false;
    const PixelBox& box = parts_.changed;
    if (!parts_.whole) {
        if (box.width == 0 || box.height == 0) {
            glDisable(GL_SCISSOR_TEST);
            return;  // nothing moved within the picture: the frame is the one before
        }
        const int swapsBefore = realSwaps_;
        glScissor(box.x, height_ - box.y - box.height, box.width, box.height);
        waitForFrame(true);
        if (realSwaps_ == swapsBefore) return glDisable(GL_SCISSOR_TEST);
        parts_ = wholeFrame(width_, height_);  // a frame swapped unread meanwhile
    }
    glDisable(GL_SCISSOR_TEST);
    waitForFrame(true);
}

// The buffers are made at the first capture: a figure needs none.
const unsigned char* Capture::captureAfterKeys(const std::string& keys) {
    pixels_[filling_].resize(frameBytes_);
    pressKeys(keys);
    if (partialReads_) {
        drawChangedPart();
    } else {
        parts_ = wholeFrame(width_, height_);
        waitForFrame(true);
    }
    const unsigned char* frame = pixels_[filling_].data();
    filling_ = 1 - filling_;
    return frame;
}

void Capture::setPartialReads(bool partial) {
    partialReads_ = partial;
    watch_->watch(partial);
}

void Capture::setBoundedReads(bool bounded) {
    boundedReads_ = bounded;
    watch_->watch(bounded, true);
}

void Capture::showAfterKeys(const std::string& keys) {
    pressKeys(keys);
    waitForFrame(false);
}

void Capture::drawUnseen() {
    unseen_ = true;
    waitForFrame(false);
    unseen_ = false;
}

void Capture::drawThrough(int x, int y, int width, int height) {
    drawingWidth_ = width;
    drawingHeight_ = height;
    glViewport(x, y, width, height);
}
