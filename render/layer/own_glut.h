// The render's own GLUT, the layer below its modes for every output drawn: the window is a
// framebuffer object of the chosen size on an off-screen context (offscreen_context.h), the
// callbacks are kept and called by the render's loop (runEvents), and the solids are drawn as the
// library draws them (solids.h). No GLUT library is needed; GL's calls pass to the one below.
#pragma once

#include "render/layer/gl_layer.h"

class OwnGlut : public GlLayer {
   public:
    explicit OwnGlut(GlLayer* gl) : GlLayer(gl) {}

    // One turn of the loop, as GLUT's makes it: a window that has a new size has its reshape
    // callback called, then one that asked for a redisplay its display callback.
    void runEvents();

    void glutInit(int* argc, char** argv) override;
    void glutInitDisplayMode(unsigned int mode) override;
    void glutInitWindowSize(int width, int height) override;
    void glutInitWindowPosition(int x, int y) override;
    int glutCreateWindow(const char* title) override;
    void glutFullScreen() override;
    void glutReshapeFunc(void (*callback)(int, int)) override;
    void glutDisplayFunc(void (*callback)()) override;
    void glutKeyboardFunc(void (*callback)(unsigned char, int, int)) override;
    void glutMainLoop() override;
    void glutPostRedisplay() override;
    void glutSwapBuffers() override;
    void glutSolidCone(double base, double height, GLint slices, GLint stacks) override;
    void glutSolidSphere(double radius, GLint slices, GLint stacks) override;

   private:
    unsigned int displayMode_ = GLUT_RGB | GLUT_SINGLE | GLUT_DEPTH;  // GLUT's default
    int width_ = 300;  // of the next window, GLUT's default
    int height_ = 300;
    bool windowMade_ = false;
    bool reshapeDue_ = false;
    bool redisplayDue_ = false;
    void (*reshape_)(int, int) = nullptr;
    void (*display_)() = nullptr;
};
