// This program's own definition of every entry point the viewer calls: each hands its call to
// the layer in force. No other file of the render defines a GL or GLUT name.
#include "render/layer/stand_ins.h"

#include "render/layer/real_gl.h"

static GlLayer* inForce = nullptr;  // the top of the chain of modes

void putInForce(GlLayer* top) { inForce = top; }

// Until a mode is put in force, GL's calls reach the library as they are.
static GlLayer& layerInForce() {
    if (inForce == nullptr) inForce = new RealGl;  // kept for the process
    return *inForce;
}

#define VIEWER_DEFINE_STAND_IN(library, result, name, parameters, arguments, recorded) \
    result name parameters { return layerInForce().name arguments; }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_STAND_IN)
#undef VIEWER_DEFINE_STAND_IN
