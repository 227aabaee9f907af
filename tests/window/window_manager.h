// A small window manager on the test display. Without one, GLUT's full-screen request has no one
// to answer it, and its fallback (which assumes a decorated, reparented window) moves the window
// off the screen's origin; with one, the viewer goes full screen as on a desktop.
#pragma once

#include <sys/types.h>

#include <string>

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

// Starts evilwm on the display and waits until it has announced itself on the root window;
// the pid, or -1 with the reason in *error.
pid_t startWindowManager(Display* connection, int displayNumber, std::string* error);

void stopWindowManager(pid_t pid);
