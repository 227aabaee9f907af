// Measures a GLUT program from outside: preloaded, it wraps glutSwapBuffers, notes the time of
// the first full-screen swap, optionally has N more frames drawn, reports to a pipe and ends the
// process. The program itself keeps no benchmark code. It also notes when the program enters
// glutMainLoop and when the display callback of that first full-screen frame starts, which splits
// the time to the first swap into start-up, waiting for the window, and drawing. Under callgrind
// it dumps the costs when that display callback starts, at its swap and after the last frame, so
// that one run splits start-up, first frame and redrawn frames.
//
// Environment: BENCH_RESULT_FD (the pipe's write end), BENCH_FRAMES (frames after the first
// full-screen swap, 0 when unset), BENCH_MEMORY_MAP (a file that receives /proc/self/smaps at
// the end, to show where the resident memory is).
#include <GL/glut.h>
#include <dlfcn.h>  // dlsym(RTLD_NEXT): the wrapped GLUT functions
#include <time.h>
#include <unistd.h>
#include <valgrind/callgrind.h>  // CALLGRIND_DUMP_STATS_AT: no-ops outside valgrind

#include <cstdio>
#include <cstdlib>

namespace {

using Callback = void (*)();
using SetCallback = void (*)(Callback);

long long monotonicNs() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

int environmentNumber(const char* name, int fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atoi(text) : fallback;
}

template <typename Function>
Function real(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

bool isFullScreen() {
    return glutGet(GLUT_WINDOW_WIDTH) == glutGet(GLUT_SCREEN_WIDTH) &&
           glutGet(GLUT_WINDOW_HEIGHT) == glutGet(GLUT_SCREEN_HEIGHT);
}

void copyMemoryMap() {
    const char* path = std::getenv("BENCH_MEMORY_MAP");
    if (path == nullptr || *path == '\0') return;
    std::FILE* from = std::fopen("/proc/self/smaps", "r");
    std::FILE* to = std::fopen(path, "w");
    char buffer[4096];
    while (from != nullptr && to != nullptr) {
        std::size_t n = std::fread(buffer, 1, sizeof buffer, from);
        if (n == 0 || std::fwrite(buffer, 1, n, to) != n) break;
    }
    if (from != nullptr) std::fclose(from);
    if (to != nullptr) std::fclose(to);
}

long long mainLoopNs = -1;      // entry into glutMainLoop
long long displayStartNs = -1;  // entry into the latest display callback
long long firstDisplayNs = -1;  // entry into the display callback of the first full-screen swap
long long firstSwapNs = -1;
int framesWanted = 0;
int framesDrawn = 0;
Callback programDisplay = nullptr;

// Writes the whole report and ends the process at once: nothing the program would do on its
// way out is part of what is measured.
[[noreturn]] void reportAndExit(long long lastSwapNs) {
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    char report[768];
    int length = std::snprintf(
        report, sizeof report,
        "main-loop-ns %lld\nfirst-display-ns %lld\nfirst-swap-ns %lld\nlast-swap-ns %lld\n"
        "frames %d\nwindow %dx%d\nrenderer %s\n",
        mainLoopNs, firstDisplayNs, firstSwapNs, lastSwapNs, framesDrawn,
        glutGet(GLUT_WINDOW_WIDTH), glutGet(GLUT_WINDOW_HEIGHT), renderer ? renderer : "?");
    copyMemoryMap();
    int fd = environmentNumber("BENCH_RESULT_FD", -1);
    if (fd >= 0 && length > 0) {
        ssize_t written = write(fd, report, static_cast<size_t>(length));
        (void)written;  // the driver notices a short report
    }
    _exit(0);
}

void timedDisplay() {
    displayStartNs = monotonicNs();
    if (firstSwapNs < 0 && isFullScreen()) CALLGRIND_DUMP_STATS_AT("first full-screen display");
    programDisplay();
}

}  // namespace

extern "C" void glutMainLoop() {
    static const Callback realMainLoop = real<Callback>("glutMainLoop");
    framesWanted = environmentNumber("BENCH_FRAMES", 0);
    mainLoopNs = monotonicNs();
    realMainLoop();
}

extern "C" void glutDisplayFunc(Callback display) {
    static const SetCallback realDisplayFunc = real<SetCallback>("glutDisplayFunc");
    programDisplay = display;
    realDisplayFunc(display != nullptr ? timedDisplay : nullptr);
}

extern "C" void glutSwapBuffers() {
    static const Callback realSwap = real<Callback>("glutSwapBuffers");
    realSwap();
    long long now = monotonicNs();
    if (firstSwapNs < 0) {
        if (!isFullScreen()) {
            glutPostRedisplay();  // the full-screen reshape redraws anyway; this makes sure
            return;
        }
        firstSwapNs = now;
        firstDisplayNs = displayStartNs;
        CALLGRIND_DUMP_STATS_AT("first full-screen swap");
    } else {
        ++framesDrawn;
    }
    if (framesDrawn == framesWanted) {
        if (framesWanted > 0) CALLGRIND_DUMP_STATS_AT("redrawn frames");
        reportAndExit(now);
    }
    glutPostRedisplay();
}
