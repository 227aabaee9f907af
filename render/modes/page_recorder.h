// The page's record of what the viewer sends to GL and GLUT: the mode in the chain of GL and GLUT
// layers that keeps the calls the page's player plays and reaches no library, so that the page is
// made without a window, a GL context or an X display. What sets up a window it takes and drops;
// any other call ends the render, naming it, since a page without it would show something else
// than the viewer.
#pragma once

#include <vector>

#include "render/layer/gl_layer.h"

class PageRecorder : public Recording {
   public:
    // The calls recorded since the last take, in order; the record starts empty again.
    std::vector<RecordedCall> takeCalls();

    // The window's set-up: a page has none.
    void glutInit(int* argc, char** argv) override;
    void glutInitDisplayMode(unsigned int) override {}
    void glutInitWindowSize(int, int) override {}
    void glutInitWindowPosition(int, int) override {}
    int glutCreateWindow(const char*) override { return 1; }
    void glutFullScreen() override {}
    void glutReshapeFunc(void (*)(int, int)) override {}
    void glutDisplayFunc(void (*)()) override {}
    void glutKeyboardFunc(void (*)(unsigned char, int, int)) override {}
    void glutPostRedisplay() override {}

   protected:
    void keep(RecordedCall call) override;

   private:
    std::vector<RecordedCall> calls_;
};
