// Loaded with LD_PRELOAD, a process out of descriptors at one moment: the pipe2 call numbered
// FAIL_PIPE2_AT (from 1) fails with EMFILE, the others go on to the C library. The programs it
// starts do not inherit the shim, so only the first program's own calls are counted.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "preload.h"

using Pipe2Function = int (*)(int*, int);

static int failingCall = 0;  // 0: none
static int calls = 0;

__attribute__((constructor)) static void takeTheSetting() {
    const char* at = std::getenv("FAIL_PIPE2_AT");
    failingCall = at != nullptr ? std::atoi(at) : 0;
    unsetenv("LD_PRELOAD");
}

extern "C" int pipe2(int* fds, int flags) {
    if (++calls == failingCall) {
        errno = EMFILE;
        return -1;
    }
    return next<Pipe2Function>("pipe2")(fds, flags);
}
