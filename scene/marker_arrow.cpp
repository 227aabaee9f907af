// Building and drawing the rate arrow and the marker.
#include "scene/marker_arrow.h"

#include <GL/glut.h>  // glutSolidCone, glutSolidSphere

#include <cmath>

#include "app/shared/viewer_state.h"

constexpr double shaftRadius = 0.04;
constexpr double coneRadius = 0.045;  // the cone's base and the disc that closes it
constexpr double shaftShare = 0.5;    // shaft length per scaled length
constexpr double coneShare = 0.2;     // cone height per scaled length magnitude
constexpr double markerRadius = 0.1;
constexpr int markerDetail = 12;  // slices and stacks of the marker sphere
constexpr Vec3 capNormal = {0.0, 0.0, 1.0};

Vec3 shaftBottom[meshSegments];
Vec3 shaftTop[meshSegments];
Vec3 coneBase[meshSegments];
Vec3 sideNormals[meshSegments];

void buildArrowMesh() {
    const double step = twoPi / meshSegments;
    shaftBottom[0] = {shaftRadius, 0.0, 0.0};
    shaftTop[0] = {shaftRadius, 0.0, 0.0};
    coneBase[0] = {coneRadius, 0.0, 0.0};
    for (int i = 1; i < meshSegments; ++i) {
        shaftBottom[i] = circlePoint(i * step, shaftRadius, 0.0);
        shaftTop[i] = shaftBottom[i];
        coneBase[i] = circlePoint(i * step, coneRadius, 0.0);
    }
    // Normal i points at the middle of the face between rim points i - 1 and i.
    for (int i = 0; i < meshSegments; ++i)
        sideNormals[i] = circlePoint(-step / 2 + i * step, 1.0, 0.0);
}

void drawQuad(const Vec3& normal, const Vec3& p1, const Vec3& p2, const Vec3& p3, const Vec3& p4) {
    glBegin(GL_POLYGON);
    glNormal3dv(&normal.x);
    glVertex3dv(&p1.x);
    glVertex3dv(&p2.x);
    glVertex3dv(&p3.x);
    glVertex3dv(&p4.x);
    glEnd();
}

// A closed disc through the rim points in reverse order, the first point repeated at the end.
static void drawCap(const Vec3 (&rim)[meshSegments]) {
    glBegin(GL_POLYGON);
    glNormal3dv(&capNormal.x);
    for (int i = meshSegments - 1; i >= 0; --i) glVertex3dv(&rim[i].x);
    glVertex3dv(&rim[0].x);
    glEnd();
}

void drawRateArrow(double value) {
    const double length = value * viewerState.arrowScale;
    const double top = shaftShare * length;
    const double coneHeight = std::fabs(coneShare * length);
    for (int i = 0; i < meshSegments; ++i) {
        shaftTop[i].z = top;
        coneBase[i].z = top;
    }
    if (isNearZero(value)) return;

    const bool upward = value >= tolerance;
    const float flip = upward ? 0.0f : 180.0f;  // a negative arrow's cone points down
    glColor3f(0.0f, 0.0f, 1.0f);

    glTranslatef(0.0f, 0.0f, static_cast<float>(top));
    glRotatef(flip, 1.0f, 0.0f, 0.0f);
    glutSolidCone(coneRadius, coneHeight, meshSegments, meshSegments);
    glRotatef(-flip, 1.0f, 0.0f, 0.0f);
    glTranslatef(0.0f, 0.0f, static_cast<float>(-top));

    // Side faces wound outwards whichever way the shaft runs.
    for (int i = 0; i < meshSegments; ++i) {
        int p = i == 0 ? meshSegments - 1 : i - 1;
        if (upward) {
            drawQuad(sideNormals[i], shaftBottom[p], shaftBottom[i], shaftTop[i], shaftTop[p]);
        } else {
            drawQuad(sideNormals[i], shaftTop[p], shaftTop[i], shaftBottom[i], shaftBottom[p]);
        }
    }
    drawCap(shaftBottom);
    drawCap(coneBase);
}

double arrowTip(double value) {
    if (isNearZero(value)) return 0.0;
    const double length = value * viewerState.arrowScale;
    const double coneHeight = std::fabs(coneShare * length);
    return shaftShare * length + (value >= tolerance ? coneHeight : -coneHeight);
}

// Leaves its transform on the matrix: the display callback pops it, and nothing follows.
void drawMarker() {
    glRotatef(static_cast<float>(viewerState.azimuth * degreesPerRadian), 0.0f, 0.0f, 1.0f);
    glTranslatef(static_cast<float>(viewerState.radius), 0.0f,
                 static_cast<float>(viewerState.height));
    glColor3f(1.0f, 0.0f, 0.0f);
    glutSolidSphere(markerRadius, markerDetail, markerDetail);
}
