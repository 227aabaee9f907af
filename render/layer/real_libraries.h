// The bottom of the render's chain of modes for every output drawn on a screen: the real GL and
// GLUT libraries.
#pragma once

#include "render/layer/gl_layer.h"

// The libraries themselves, found behind this executable's own definitions (stand_ins.cpp) with
// dlsym(RTLD_NEXT), once, as the layer is made, and kept.
class RealLibraries : public GlLayer {
   public:
    RealLibraries();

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
