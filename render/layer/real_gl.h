// The bottom of the render's chain of modes for every output drawn: the real GL library. The
// GLUT calls never reach it: the render's own GLUT (own_glut.h) above it takes them all.
#pragma once

#include "render/layer/gl_layer.h"

// The library itself, found behind this executable's own definitions (stand_ins.cpp) with
// dlsym(RTLD_NEXT), once, as the layer is made, and kept.
class RealGl : public GlLayer {
   public:
    RealGl();

#define VIEWER_DECLARE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result name parameters override;
    VIEWER_GL_ENTRY_POINTS(VIEWER_DECLARE_ENTRY)
#undef VIEWER_DECLARE_ENTRY

   private:
#define VIEWER_DECLARE_POINTER(library, result, name, parameters, arguments, recorded) \
    result(*name##_) parameters = nullptr;
    VIEWER_GL_ENTRY_POINTS(VIEWER_DECLARE_POINTER)
#undef VIEWER_DECLARE_POINTER
};
