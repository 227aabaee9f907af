// Loaded with LD_PRELOAD, a device that fails as a file is cut short (a disk or network file
// system giving EIO): ftruncate fails in orbit-viewer-render, whose only use of it empties a
// figure's file for each attempt. The programs it starts do not inherit the shim.
#include <errno.h>  // program_invocation_short_name
#include <sys/types.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "preload.h"

using TruncateFunction = int (*)(int, off_t);

__attribute__((constructor)) static void keepToTheRender() { unsetenv("LD_PRELOAD"); }

extern "C" int ftruncate(int fd, off_t length) {
    if (std::strcmp(program_invocation_short_name, "orbit-viewer-render") == 0) {
        errno = EIO;
        return -1;
    }
    return next<TruncateFunction>("ftruncate")(fd, length);
}

extern "C" int ftruncate64(int fd, off_t length) { return ftruncate(fd, length); }
