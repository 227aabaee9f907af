// The render's stand-ins for the viewer's GL and GLUT entry points hand every call to one layer,
// the top of the chain of modes that main() builds for the output; until it puts one in force,
// the real libraries. The stand-ins are the executable's own definitions, so the libraries' own
// calls of these names (gl2ps's, the render's own GLUT's) reach the layer too.
#pragma once

#include "render/layer/gl_layer.h"

void putInForce(GlLayer* top);
