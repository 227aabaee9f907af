// The axes and the letter labels: built-in point lists, placed once, drawn as lines.
#include "scene/axes_labels.h"

#include "app/shared/gl_draw.h"

constexpr Vec3 origin = {0.0, 0.0, 0.0};

const Axis axes[3] = {
    {{-2, 0, 0}, {2, 0, 0}, {1.8, 0.02, 0}, {1.8, -0.02, 0}},
    {{0, -2, 0}, {0, 2, 0}, {0.02, 1.8, 0}, {-0.02, 1.8, 0}},
    {{0, 0, -2}, {0, 0, 2}, {0.02, 0, 1.8}, {-0.02, 0, 1.8}},
};

Vec3 omegaStroke[omegaPoints] = {
    {-0.09, 0, 0.1}, {-0.1, 0, 0.08}, {-0.1, 0, 0.02}, {-0.08, 0, 0}, {-0.02, 0, 0},
    {0, 0, 0.02},    {0, 0, 0.06},    {0, 0, 0.02},    {0.02, 0, 0},  {0.08, 0, 0},
    {0.1, 0, 0.02},  {0.1, 0, 0.08},  {0.085, 0, 0.1},
};

Vec3 letterStrokes[letterPoints] = {
    {-0.05, 0, 0.1}, {0.05, 0, 0},   {-0.05, 0, 0},  {0.05, 0, 0.1},  // X
    {-0.05, 0, 0.1}, {0, 0, 0},      {0.05, 0, 0.1}, {0, 0, -0.06},   // Y
    {-0.05, 0, 0.1}, {0.05, 0, 0.1}, {-0.05, 0, 0},  {0.05, 0, 0},    // Z
};

Vec3 bStroke[bPoints] = {
    {0, 0, 0},       {0, 0, 0.2},     {0.14, 0, 0.2}, {0.16, 0, 0.18},
    {0.16, 0, 0.16}, {0.14, 0, 0.12}, {0, 0, 0.12},   {0.14, 0, 0.12},
    {0.16, 0, 0.1},  {0.16, 0, 0.02}, {0.14, 0, 0},
};

Vec3 bCopy[bPoints];

Vec3 subscriptStroke[subscriptPoints] = {
    {0.23, 0, 0.03}, {0.18, 0, 0.03},  {0.18, 0, 0},
    {0.23, 0, 0},    {0.23, 0, -0.04}, {0.18, 0, -0.04},
};

// ---- Placement ------------------------------------------------------------------------------

static Vec3 moved(const Vec3& p, const Vec3& offset) {
    return {p.x + offset.x, p.y + offset.y, p.z + offset.z};
}

template <int n>
static void moveAll(Vec3 (&points)[n], const Vec3& offset) {
    for (Vec3& p : points) p = moved(p, offset);
}

void placeLabels() {
    moveAll(omegaStroke, {0, 0, 2.2});  // above the z axis, beside the rotation arc
    for (int i = 0; i < 4; ++i) {
        letterStrokes[i] = moved(letterStrokes[i], {2.0, 0, 0.1});            // X at the x tip
        letterStrokes[i + 4] = moved(letterStrokes[i + 4], {0.1, 2.0, 0});    // Y at the y tip
        letterStrokes[i + 8] = moved(letterStrokes[i + 8], {-0.15, 0, 1.8});  // Z at the z tip
    }
    // The copy beside the z axis is taken before the B moves out to the ring.
    for (int i = 0; i < bPoints; ++i) {
        bCopy[i] = moved(bStroke[i], {0.1, 0, 1.8});
        bStroke[i] = moved(bStroke[i], {1.15, 1.15, 0});
    }
    moveAll(subscriptStroke, {0.1, 0, 1.8});
}

// ---- Drawing --------------------------------------------------------------------------------

void drawAxes() {
    glColor3f(1.0f, 1.0f, 1.0f);
    glLineWidth(1.0f);
    for (const Axis& axis : axes) {
        drawLine(axis.positiveEnd, origin);
        drawLine(axis.positiveEnd, axis.barb1);
        drawLine(axis.positiveEnd, axis.barb2);
    }
    // Dashed negative halves, each dash pattern starting at the far end.
    glEnable(GL_LINE_STIPPLE);
    glLineStipple(1, 0x00FF);
    for (const Axis& axis : axes) drawLine(axis.negativeEnd, origin);
    glDisable(GL_LINE_STIPPLE);
}

void drawLabels() {
    const Vec3* L = letterStrokes;
    glLineWidth(3.0f);
    glColor3f(0.7f, 0.7f, 1.0f);
    drawPoints(GL_LINE_STRIP, omegaStroke, omegaPoints);

    glColor3f(0.7f, 0.7f, 0.7f);
    drawLine(L[0], L[1]);
    drawLine(L[2], L[3]);
    drawLine(L[5], L[4]);
    drawLine(L[5], L[6]);
    drawLine(L[5], L[7]);
    drawLine(L[8], L[9]);
    drawLine(L[9], L[10]);
    drawLine(L[10], L[11]);

    glColor3f(0.5f, 0.5f, 1.0f);
    drawPoints(GL_LINE_LOOP, bStroke, bPoints);
    drawPoints(GL_LINE_LOOP, bCopy, bPoints);
    drawPoints(GL_LINE_STRIP, subscriptStroke, subscriptPoints);
    glLineWidth(1.0f);
}
