// One run of a program on the test display, as the window, render and reliability tests need
// it: the viewer or another binary, optionally under a wrapper such as valgrind, started in any
// working directory (entered by a shell one name at a time, so its length does not matter, and
// removed again once the process is in it if asked), with extra environment. Its window is found by
// the pid GLUT records on it, with or without a window manager (GLUT records the pid only where a
// window manager announces itself; without one the window is known by its title, the program's
// path, the command's last word). A run still going when the object dies is ended by pid.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "kit/folder.h"
#include "kit/screen.h"

// Xlib's macros (None, True, Status...) clash with GoogleTest, so headers only name the types.
typedef struct _XDisplay Display;
typedef unsigned long XWindow;

struct RunOptions {
    std::vector<std::string> command;   // the program and its arguments, a wrapper first if any
    std::string directory;              // absolute path of the working directory, any length
    bool removeDirectory = false;       // removed once the process is in it, before the program
    std::vector<std::string> extraEnv;  // "NAME=value", besides DISPLAY, LIBGL_ALWAYS_SOFTWARE
                                        // and ASAN_OPTIONS
};

struct WindowPlace {
    XWindow window = 0;  // 0: no mapped window of the run yet
    int x = 0;           // upper left corner on the screen
    int y = 0;
    int width = 0;
    int height = 0;
};

class ViewerRun {
   public:
    ViewerRun();  // makes the folder that receives the run's output
    ~ViewerRun();
    ViewerRun(const ViewerRun&) = delete;
    ViewerRun& operator=(const ViewerRun&) = delete;

    // A folder of the run's own, removed at the end, for its working directory and files.
    const std::string& folder() const { return folder_.path(); }

    bool start(int displayNumber, const RunOptions& options, std::string* error);

    // The run's mapped top-level window and where it is on the screen.
    WindowPlace place(Display* connection) const;

    // Waits until the run's window covers the whole screen and its picture has settled with
    // something drawn; *picture is that picture.
    bool waitUntilDrawn(Display* connection, int timeoutMs, ScreenImage* picture,
                        std::string* error);

    // Waits up to timeoutMs for the run to end; false while it is still going.
    bool waitForExit(int timeoutMs, int* status);
    bool running();

    std::string standardOutput() const;
    std::string standardError() const;
    pid_t pid() const { return pid_; }

   private:
    pid_t pid_ = -1;
    std::string title_;                         // the program as started: GLUT's window title
    TemporaryFolder folder_{"viewer-display"};  // removed after the run is ended
};
