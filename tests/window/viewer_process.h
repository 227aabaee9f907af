// One run of the real viewer binary on the test display: started in a fresh temporary working
// directory (with or without a copy of the sample file), watched until its full-screen window is
// drawn, and ended by pid. The destructor kills a viewer a failed test left running.
#pragma once

#include <sys/types.h>

#include <string>

#include "screen_capture.h"

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the type.
typedef struct _XDisplay Display;

struct WindowGeometry {
    bool found = false;     // a client window of the viewer's pid is managed
    bool viewable = false;  // mapped, and so are its ancestors
    int x = 0;              // upper left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

class ViewerProcess {
   public:
    ViewerProcess() = default;
    ViewerProcess(const ViewerProcess&) = delete;
    ViewerProcess& operator=(const ViewerProcess&) = delete;
    ~ViewerProcess();

    // withSampleData: the working directory holds a copy of the sample file as dat.dat.
    bool start(int displayNumber, bool withSampleData, std::string* error);

    // Waits until the viewer's window covers the screen and the picture has settled, with a
    // time-out; *picture is the settled screen.
    bool waitUntilDrawn(Display* connection, ScreenImage* picture, std::string* error);

    WindowGeometry windowGeometry(Display* connection) const;

    // Waits up to timeoutMs for the viewer to end on its own; false if it is still running.
    bool waitForExit(int timeoutMs, int* status);

    // Everything the viewer wrote to standard output so far (it is block-buffered into a file,
    // so a message shows here only once the viewer has flushed it, at the latest on exit).
    std::string standardOutput() const;
    std::string standardError() const;

   private:
    pid_t pid_ = -1;
    std::string root_;  // holds the working directory and the captured output
};
