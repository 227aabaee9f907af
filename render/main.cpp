// orbit-viewer-render: pictures, figures, movies and pages of the viewer's frames, without a
// display. The render is its library's (render/run.h).
#include "render/run.h"

int main(int argc, char** argv) { return runRender(argc, argv); }
