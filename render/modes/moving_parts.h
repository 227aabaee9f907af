// What moves in a movie's frames: in views 1 to 3 only the marker and the arrow change from one
// frame to the next, so a frame need only be drawn, read back and converted where they are now and
// were in the frame before; the rest is kept from that frame. View 4 turns, so its still parts move
// too, but what differs from the ground lies within the whole scene as projected: only that, and
// where it was in the frame before, need be read back and converted.
#pragma once

#include <array>

#include "render/layer/gl_layer.h"

// Rows and columns beyond the changed part that are converted too: more than the conversion's
// vertical chroma filter reaches (bicubic, halving: 4 rows each side), a multiple of 16.
constexpr int filterMargin = 16;

// Pixels, from the top left of the frame.
struct PixelBox {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
};

// What to read back of a drawn frame: where it changed since the frame before (changed), within
// the part to read and convert (read), which is wider by what the conversion's filters reach, so
// that the changed part converts as it would in the whole frame. Both are the whole frame when it
// is taken whole.
struct FrameParts {
    PixelBox read;
    PixelBox changed;
    bool whole = true;
};

// The watch, a mode in the chain of GL and GLUT layers. The scene draws its still parts first and
// its moving ones last, each of those beginning with a GLUT solid (the arrow's cone, the marker's
// sphere): from the first solid on, every solid's bounds (a box of the given half width about its
// axis, from bottom to top along it) and every vertex are projected with the matrices they are
// drawn with; watching the whole scene, so is every vertex from the first primitive on, each line
// widened by half its width. Every call passes on unchanged.
class MovingPartsWatch : public GlLayer {
   public:
    explicit MovingPartsWatch(GlLayer* below) : GlLayer(below) {}

    // Whether the drawings are watched, and whether all of the scene is (a turning view) or only
    // its moving parts; starting forgets the frame before, so that the next frame is taken whole.
    void watch(bool on, bool wholeScene = false);

    // At a frame's swap: what to draw and read of the frame just measured, from where its moving
    // parts landed and where they were in the frame before. The first frame, a frame whose still
    // parts moved (a turning view) and a frame where what changed is most of the picture are taken
    // whole. Starts the next frame's watch.
    FrameParts partsToRead(int width, int height);

    // A drawing that is not to count: what it drew is forgotten, the frame before is kept.
    void forgetDrawing() { resetFrame(); }

    // What else changes from frame to frame, drawn after the scene (the overlay's readout): a
    // box in window coordinates, left, bottom, right, top.
    void changesIn(double left, double bottom, double right, double top);

    void glBegin(GLenum mode) override;
    void glVertex3dv(const GLdouble* v) override;
    void glLineWidth(GLfloat width) override;
    void glutSolidCone(double base, double height, GLint slices, GLint stacks) override;
    void glutSolidSphere(double radius, GLint slices, GLint stacks) override;

   private:
    using Matrices = std::array<double, 36>;  // modelview, projection, viewport

    void resetFrame();
    void solidDrawn(double halfWidth, double bottom, double top);
    void cover(double x, double y, double z);
    bool covering() const { return watching_ && (movingSeen_ || wholeScene_); }

    bool watching_ = false;
    bool wholeScene_ = false;  // every primitive counts, not only the moving ones
    bool stillSeen_ = false;   // this frame's still parts' matrices are noted
    bool movingSeen_ = false;  // its moving parts have begun
    Matrices still_{};         // the matrices of this frame's first primitive
    Matrices stillBefore_{};   // and of the frame before's
    bool beforeKnown_ = false;
    Matrices current_{};      // those of the moving primitive being drawn
    double box_[4] = {};      // its moving parts in window coordinates: left, bottom, right, top
    bool unbounded_ = false;  // a vertex lay behind the eye: its place is unknown
    GLfloat lineWidth_ = 1;   // as set, GL's default to begin with
    GLfloat widestLine_ = 0;  // of the lines covered, in pixels
    int movingBefore_[4] =
        {};  // the frame before's, in pixels from the top: left, top, right, bottom
};

// What to read of a frame taken whole.
FrameParts wholeFrame(int width, int height);
