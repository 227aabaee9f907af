// Building and drawing the orbit ring, its direction arrows and the rotation arc.
#include "scene/reference_curves.h"

#include "app/shared/gl_draw.h"
#include "app/shared/viewer_state.h"

constexpr double ringRadius = 1.35;
constexpr int tangentIndex = 10;  // ring point at which the direction arrow starts
constexpr int arrowReach = 5;     // direction arrow length in ring steps
constexpr double arcRadius = 0.3;
constexpr double arcHeight = 2.2;
constexpr int arcFirst = 30;      // first angular step of the arc (108 degrees)
constexpr int arcEndOffset = 10;  // the arc ends at step ringPoints + 10 (36 degrees)

Vec3 orbitRing[ringPoints];
Vec3 tangentArrow[4];
Vec3 mirrorArrow[4];
Vec3 rotationArc[arcPoints + 3];
int arcLast = 0;

// The barb ends of an arrowhead at tip whose last step was (dx, dy): two steps back, one aside.
static Vec3 barb(const Vec3& tip, double dx, double dy, double side, double z) {
    return {tip.x - 2 * dx + side * dy, tip.y - 2 * dy - side * dx, z};
}

// The direction arrows from ring points 9 and 10, pointing the way of increasing azimuth.
static void buildDirectionArrows(double z) {
    const double dx = orbitRing[tangentIndex].x - orbitRing[tangentIndex - 1].x;
    const double dy = orbitRing[tangentIndex].y - orbitRing[tangentIndex - 1].y;
    Vec3* t = tangentArrow;
    t[0] = {orbitRing[tangentIndex].x, orbitRing[tangentIndex].y, z};
    t[1] = {t[0].x + arrowReach * dx, t[0].y + arrowReach * dy, z};
    t[2] = barb(t[1], dx, dy, 1.0, z);
    t[3] = barb(t[1], dx, dy, -1.0, z);
    for (int k = 0; k < 4; ++k) mirrorArrow[k] = {-t[k].x, -t[k].y, z};
}

void buildReferenceCurves() {
    const double step = twoPi / ringPoints;
    const double z = viewerState.ringHeight;
    orbitRing[0] = {ringRadius, 0.0, z};
    for (int i = 1; i < ringPoints; ++i) {
        orbitRing[i] = circlePoint(i * step, ringRadius, z);
        if (i == tangentIndex) buildDirectionArrows(z);
    }

    for (int j = arcFirst; j <= ringPoints + arcEndOffset; ++j) {
        int k = j - arcFirst;
        rotationArc[k] = circlePoint(j * step, arcRadius, arcHeight);
        arcLast = k;
    }
    const Vec3 tip = rotationArc[arcLast];
    const double dx = tip.x - rotationArc[arcLast - 1].x;
    const double dy = tip.y - rotationArc[arcLast - 1].y;
    rotationArc[arcLast + 1] = barb(tip, dx, dy, 1.0, arcHeight);
    rotationArc[arcLast + 2] = tip;
    rotationArc[arcLast + 3] = barb(tip, dx, dy, -1.0, arcHeight);
}

// A tail-to-tip strip out to one barb end, and the other barb as a segment from the tip.
static void drawDirectionArrow(const Vec3 (&arrow)[4]) {
    drawPoints(GL_LINE_STRIP, arrow, 3);
    drawLine(arrow[1], arrow[3]);
}

void drawReferenceCurves() {
    glColor3f(0.3f, 0.3f, 1.0f);
    glLineWidth(2.0f);
    drawPoints(GL_LINE_LOOP, orbitRing, ringPoints);

    glColor3f(0.5f, 0.5f, 1.0f);
    glLineWidth(1.0f);
    drawDirectionArrow(tangentArrow);
    drawDirectionArrow(mirrorArrow);

    glColor3f(0.5f, 0.5f, 1.0f);
    drawPoints(GL_LINE_STRIP, rotationArc,
               arcLast + 4);  // along the arc, then out and back over the barbs
}
