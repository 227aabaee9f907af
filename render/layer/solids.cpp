// The solids' vertex arrays and strips. The arithmetic is the library's, float by float: its
// sizes are floats, its sines and cosines double-precision results kept as floats.
#include "render/layer/solids.h"

#include <cmath>
#include <cstdlib>  // std::abs
#include <vector>

constexpr float pi = 3.14159265358979323846f;

namespace {

struct Mesh {
    std::vector<GLfloat> vertices;  // x, y, z each
    std::vector<GLfloat> normals;   // x, y, z each
    std::vector<std::vector<GLushort>> strips;

    void add(GLfloat x, GLfloat y, GLfloat z, GLfloat nx, GLfloat ny, GLfloat nz) {
        vertices.insert(vertices.end(), {x, y, z});
        normals.insert(normals.end(), {nx, ny, nz});
    }
};

// Sines and cosines of |n| steps around a circle (the sign of n turns it), or half of one, with
// the first repeated at the end (the half circle's end at -1).
struct CircleTable {
    std::vector<GLfloat> sin;
    std::vector<GLfloat> cos;
};

}  // namespace

static CircleTable circleTable(int n, bool half) {
    const int size = std::abs(n);
    const float angle = (half ? 1 : 2) * pi / static_cast<float>(n == 0 ? 1 : n);
    CircleTable table;
    table.sin.push_back(0);
    table.cos.push_back(1);
    for (int i = 1; i < size; ++i) {
        table.sin.push_back(static_cast<GLfloat>(std::sin(static_cast<double>(angle * i))));
        table.cos.push_back(static_cast<GLfloat>(std::cos(static_cast<double>(angle * i))));
    }
    table.sin.push_back(half ? 0.0f : table.sin[0]);
    table.cos.push_back(half ? -1.0f : table.cos[0]);
    return table;
}

// A strip that pairs each of the slices' vertices first(j) and second(j), and closes on j = 0.
template <typename First, typename Second>
static std::vector<GLushort> ringStrip(int slices, First first, Second second) {
    std::vector<GLushort> strip;
    for (int j = 0; j <= slices; ++j) {
        const int k = j == slices ? 0 : j;
        strip.push_back(static_cast<GLushort>(first(k)));
        strip.push_back(static_cast<GLushort>(second(k)));
    }
    return strip;
}

// As the library draws a mesh without texture coordinates: client arrays, one call a strip.
static void drawStrips(const Mesh& mesh) {
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, mesh.vertices.data());
    glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
    for (const std::vector<GLushort>& strip : mesh.strips) {
        glDrawElements(GL_TRIANGLE_STRIP, static_cast<GLsizei>(strip.size()), GL_UNSIGNED_SHORT,
                       strip.data());
    }
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
}

// ---- The sphere -----------------------------------------------------------------------------

// The poles and stacks - 1 rings between them, from the top; strips from the top cap down.
void drawSolidSphere(double radiusGiven, GLint slices, GLint stacks) {
    if (slices == 0 || stacks < 2) return;
    const GLfloat radius = static_cast<GLfloat>(radiusGiven);
    const CircleTable around = circleTable(-slices, false);
    const CircleTable down = circleTable(stacks, true);
    Mesh mesh;
    mesh.add(0, 0, radius, 0, 0, 1);
    for (int i = 1; i < stacks; ++i) {
        for (int j = 0; j < slices; ++j) {
            const GLfloat x = around.cos[j] * down.sin[i];
            const GLfloat y = around.sin[j] * down.sin[i];
            const GLfloat z = down.cos[i];
            mesh.add(x * radius, y * radius, z * radius, x, y, z);
        }
    }
    mesh.add(0, 0, -radius, 0, 0, -1);
    const int last = static_cast<int>(mesh.vertices.size() / 3) - 1;
    mesh.strips.push_back(ringStrip(
        slices, [](int j) { return j + 1; }, [](int) { return 0; }));
    for (int i = 0; i < stacks - 2; ++i) {
        const int offset = 1 + i * slices;
        mesh.strips.push_back(ringStrip(
            slices, [=](int j) { return offset + j + slices; }, [=](int j) { return offset + j; }));
    }
    const int offset = 1 + (stacks - 2) * slices;
    mesh.strips.push_back(ringStrip(
        slices, [=](int) { return last; }, [=](int j) { return offset + j; }));
    drawStrips(mesh);
}

// ---- The cone -------------------------------------------------------------------------------

// The base disk (its centre, then its rim), then stacks + 1 rings up the side.
void drawSolidCone(double baseGiven, double heightGiven, GLint slices, GLint stacks) {
    if (slices == 0 || stacks < 1) return;
    const GLfloat base = static_cast<GLfloat>(baseGiven);
    const GLfloat height = static_cast<GLfloat>(heightGiven);
    const GLfloat zStep = height / static_cast<GLfloat>(stacks);
    const GLfloat rStep = base / static_cast<GLfloat>(stacks);
    const GLfloat side = height * height + base * base;
    const GLfloat cosn = static_cast<GLfloat>(height / std::sqrt(static_cast<double>(side)));
    const GLfloat sinn = static_cast<GLfloat>(base / std::sqrt(static_cast<double>(side)));
    const CircleTable around = circleTable(-slices, false);
    Mesh mesh;
    mesh.add(0, 0, 0, 0, 0, -1);
    for (int j = 0; j < slices; ++j)
        mesh.add(around.cos[j] * base, around.sin[j] * base, 0, 0, 0, -1);
    GLfloat z = 0;
    GLfloat r = base;
    for (int i = 0; i < stacks + 1; ++i) {
        for (int j = 0; j < slices; ++j) {
            mesh.add(around.cos[j] * r, around.sin[j] * r, z, around.cos[j] * cosn,
                     around.sin[j] * cosn, sinn);
        }
        z += zStep;
        r -= rStep;
    }
    mesh.strips.push_back(ringStrip(
        slices, [](int) { return 0; }, [](int j) { return j + 1; }));
    for (int i = 0; i < stacks; ++i) {
        const int offset = 1 + (i + 1) * slices;
        mesh.strips.push_back(ringStrip(
            slices, [=](int j) { return offset + j; }, [=](int j) { return offset + j + slices; }));
    }
    drawStrips(mesh);
}
