// Loaded with LD_PRELOAD, GLUT always reads the window's DestroyNotify before orbit-viewer-render
// looks for it, as it can by chance: the render's own look in the queue for it finds nothing, so
// that only its question to the server about a late frame can tell the window is gone.
#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstring>

#include "preload.h"

using CheckFunction = Bool (*)(Display*, Window, int, XEvent*);

// Whether the code at address lies in the render's executable (not in GLUT or Xlib).
static bool renderOwn(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "orbit-viewer-render") != nullptr;
}

extern "C" Bool XCheckTypedWindowEvent(Display* display, Window window, int type, XEvent* event) {
    if (type == DestroyNotify && renderOwn(__builtin_return_address(0))) return False;
    return next<CheckFunction>("XCheckTypedWindowEvent")(display, window, type, event);
}
