// Loaded with LD_PRELOAD, a machine too busy to run orbit-viewer-render's helper threads in time:
// every thread but the main one waits SLOW_READ_MS before each read from a pipe (the one that
// keeps what a helper says on stderr, say). The main thread's reads, and every other call, go on
// to the C library at once.
#undef _FORTIFY_SOURCE  // its inline read wrapper would clash with this definition
#include <sys/stat.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <cstdlib>

#include "preload.h"

using ReadFunction = ssize_t (*)(int, void*, size_t);
using CheckedReadFunction = ssize_t (*)(int, void*, size_t, size_t);

static int delayMs = 0;

__attribute__((constructor)) static void takeTheSetting() {
    const char* ms = std::getenv("SLOW_READ_MS");
    delayMs = ms != nullptr ? std::atoi(ms) : 0;
    unsetenv("LD_PRELOAD");
}

static void waitIfAPipeInAHelperThread(int fd) {
    struct stat info;
    if (delayMs <= 0 || syscall(SYS_gettid) == getpid()) return;
    if (fstat(fd, &info) != 0 || !S_ISFIFO(info.st_mode)) return;
    const timespec pause = {delayMs / 1000, (delayMs % 1000) * 1000000L};
    nanosleep(&pause, nullptr);
}

extern "C" ssize_t read(int fd, void* buffer, size_t size) {
    waitIfAPipeInAHelperThread(fd);
    return next<ReadFunction>("read")(fd, buffer, size);
}

// What a fortified build calls in place of read.
extern "C" ssize_t __read_chk(int fd, void* buffer, size_t size, size_t bufferSize) {
    waitIfAPipeInAHelperThread(fd);
    return next<CheckedReadFunction>("__read_chk")(fd, buffer, size, bufferSize);
}
