// The moving parts' extent comes from the drawing itself: the solids' own sizes and the shaft's
// vertices, projected with the frame's own modelview, projection and viewport, read from GL as
// they are drawn (queries only, so the drawing is the viewer's, pixel for pixel). The still parts
// count as unmoved while the matrices they are drawn with stay the same; watching the whole scene,
// the ground alone lies outside what its vertices cover.
#include "render/modes/moving_parts.h"

#include <GL/gl.h>

#include <algorithm>
#include <array>
#include <cmath>

// Pixels around the moving parts' vertices for their edges' smoothing and rounding.
constexpr int edgeMargin = 3;
constexpr double mostOfThePicture = 0.5;  // a larger changed part: the frame is taken whole
// Pixels a converted sample reaches (bicubic, halving the chroma: 4 each way): where the whole
// scene is watched, its every pixel that differs from the ground changes the samples this far out.
constexpr int conversionReach = 4;

void MovingPartsWatch::resetFrame() {
    stillSeen_ = movingSeen_ = unbounded_ = false;
    widestLine_ = 0;
    box_[0] = box_[1] = 1e300;
    box_[2] = box_[3] = -1e300;
}

void MovingPartsWatch::watch(bool on, bool wholeScene) {
    watching_ = on;
    wholeScene_ = on && wholeScene;
    beforeKnown_ = false;
    resetFrame();
}

static std::array<double, 36> matricesNow() {
    std::array<double, 36> m;
    glGetDoublev(GL_MODELVIEW_MATRIX, m.data());
    glGetDoublev(GL_PROJECTION_MATRIX, m.data() + 16);
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    std::copy(viewport, viewport + 4, m.begin() + 32);
    return m;
}

// A point in object coordinates, in window coordinates with the current matrices.
void MovingPartsWatch::cover(double x, double y, double z) {
    const double* mv = current_.data();
    const double* p = current_.data() + 16;
    double eye[4];
    for (int r = 0; r < 4; ++r) eye[r] = mv[r] * x + mv[4 + r] * y + mv[8 + r] * z + mv[12 + r];
    double clip[4];
    for (int r = 0; r < 4; ++r) {
        clip[r] = p[r] * eye[0] + p[4 + r] * eye[1] + p[8 + r] * eye[2] + p[12 + r] * eye[3];
    }
    if (clip[3] <= 0) unbounded_ = true;  // behind the eye: no place on the picture
    const double* viewport = current_.data() + 32;
    const double wx = viewport[0] + (clip[0] / clip[3] + 1) / 2 * viewport[2];
    const double wy = viewport[1] + (clip[1] / clip[3] + 1) / 2 * viewport[3];
    box_[0] = std::min(box_[0], wx);
    box_[1] = std::min(box_[1], wy);
    box_[2] = std::max(box_[2], wx);
    box_[3] = std::max(box_[3], wy);
}

static bool isLine(GLenum mode) {
    return mode == GL_LINES || mode == GL_LINE_STRIP || mode == GL_LINE_LOOP;
}

void MovingPartsWatch::glBegin(GLenum mode) {
    if (watching_) {
        if (covering()) {
            current_ = matricesNow();
            if (isLine(mode)) widestLine_ = std::max(widestLine_, lineWidth_);
        } else if (!stillSeen_) {
            still_ = matricesNow();
            stillSeen_ = true;
        }
    }
    below().glBegin(mode);
}

void MovingPartsWatch::glVertex3dv(const GLdouble* v) {
    if (covering()) cover(v[0], v[1], v[2]);
    below().glVertex3dv(v);
}

void MovingPartsWatch::glLineWidth(GLfloat width) {
    lineWidth_ = width;
    below().glLineWidth(width);
}

void MovingPartsWatch::glutSolidCone(double base, double height, GLint slices, GLint stacks) {
    solidDrawn(base, 0, height);
    below().glutSolidCone(base, height, slices, stacks);
}

void MovingPartsWatch::glutSolidSphere(double radius, GLint slices, GLint stacks) {
    solidDrawn(radius, -radius, radius);
    below().glutSolidSphere(radius, slices, stacks);
}

void MovingPartsWatch::solidDrawn(double halfWidth, double bottom, double top) {
    if (!watching_) return;
    movingSeen_ = true;
    current_ = matricesNow();
    for (const double x : {-halfWidth, halfWidth}) {
        for (const double y : {-halfWidth, halfWidth}) {
            for (const double z : {bottom, top}) cover(x, y, z);
        }
    }
}

void MovingPartsWatch::changesIn(double left, double bottom, double right, double top) {
    if (!watching_) return;
    movingSeen_ = true;
    box_[0] = std::min(box_[0], left);
    box_[1] = std::min(box_[1], bottom);
    box_[2] = std::max(box_[2], right);
    box_[3] = std::max(box_[3], top);
}

FrameParts wholeFrame(int width, int height) {
    FrameParts parts;
    parts.read = parts.changed = {0, 0, width, height};
    parts.whole = true;
    return parts;
}

static int roundedDown(int value, int step) { return value / step * step; }
static int roundedUp(int value, int step) { return (value + step - 1) / step * step; }

FrameParts MovingPartsWatch::partsToRead(int width, int height) {
    // The moving box, in pixels from the top, clamped to the frame.
    bool moving = (movingSeen_ || wholeScene_) && box_[0] <= box_[2] && !unbounded_;
    const int margin = edgeMargin + static_cast<int>(std::ceil(widestLine_ / 2)) +
                       (wholeScene_ ? conversionReach : 0);
    int now[4] = {0, 0, 0, 0};
    if (moving) {
        now[0] = std::max(0, static_cast<int>(std::floor(box_[0])) - margin);
        now[2] = std::min(width, static_cast<int>(std::ceil(box_[2])) + margin);
        now[1] = std::max(0, height - static_cast<int>(std::ceil(box_[3])) - margin);
        now[3] = std::min(height, height - static_cast<int>(std::floor(box_[1])) + margin);
        // Wholly outside the picture: nothing of it shows, and nothing is to be read for it.
        if (now[0] >= now[2] || now[1] >= now[3]) now[0] = now[1] = now[2] = now[3] = 0;
    }
    // Watching the whole scene, nothing outside it is drawn, wherever its still parts are.
    const bool stillKept = wholeScene_ || (stillSeen_ && still_ == stillBefore_);
    const bool comparable = watching_ && beforeKnown_ && moving && stillKept;
    int before[4];
    std::copy(movingBefore_, movingBefore_ + 4, before);
    beforeKnown_ = watching_ && (stillSeen_ || wholeScene_) && moving;
    stillBefore_ = still_;
    std::copy(now, now + 4, movingBefore_);
    resetFrame();
    if (!comparable) return wholeFrame(width, height);

    // Both boxes, an empty one counting for nothing; even, as the chroma planes halve them.
    const auto empty = [](const int* b) { return b[0] >= b[2] || b[1] >= b[3]; };
    if (empty(now) && empty(before)) {
        FrameParts parts;
        parts.whole = false;
        return parts;  // nothing to read or convert
    }
    const int* a = empty(now) ? before : now;
    const int* b = empty(before) ? now : before;
    const int left = roundedDown(std::min(a[0], b[0]), 2);
    const int top = roundedDown(std::min(a[1], b[1]), 2);
    const int right = std::min(width, roundedUp(std::max(a[2], b[2]), 2));
    const int bottom = std::min(height, roundedUp(std::max(a[3], b[3]), 2));
    FrameParts parts;
    parts.whole = false;
    parts.changed = {left, top, right - left, bottom - top};
    const double share = static_cast<double>(parts.changed.width) * parts.changed.height /
                         (static_cast<double>(width) * height);
    // Only drawing twice makes a large part cost more than the whole frame; a frame drawn whole
    // (the whole scene watched) gains by whatever is left out.
    if (share > mostOfThePicture && !wholeScene_) return wholeFrame(width, height);
    const int readLeft = std::max(0, roundedDown(left - filterMargin, filterMargin));
    const int readTop = std::max(0, roundedDown(top - filterMargin, filterMargin));
    const int readRight = std::min(width, roundedUp(right + filterMargin, filterMargin));
    const int readBottom = std::min(height, roundedUp(bottom + filterMargin, filterMargin));
    parts.read = {readLeft, readTop, readRight - readLeft, readBottom - readTop};
    return parts;
}
