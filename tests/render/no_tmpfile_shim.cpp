// Loaded with LD_PRELOAD, a file system without unnamed files (as vfat): open and openat with
// O_TMPFILE fail with EOPNOTSUPP. Every other call goes on to the C library's own function.
#undef _FORTIFY_SOURCE  // its inline open wrappers would clash with these definitions
#include <fcntl.h>

#include <cerrno>
#include <cstdarg>

#include "preload.h"

using OpenFunction = int (*)(const char*, int, ...);
using OpenAtFunction = int (*)(int, const char*, int, ...);

static bool unnamed(int flags) { return (flags & O_TMPFILE) == O_TMPFILE; }

// The mode argument is there only when the flags ask for a new file.
static mode_t modeOf(int flags, va_list arguments) {
    return (flags & O_CREAT) != 0 || unnamed(flags) ? va_arg(arguments, mode_t) : 0;
}

template <typename Function>
static int openVia(const char* name, const char* path, int flags, mode_t mode) {
    if (unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const Function real = next<Function>(name);
    return real(path, flags, mode);
}

template <typename Function>
static int openAtVia(const char* name, int folder, const char* path, int flags, mode_t mode) {
    if (unnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    const Function real = next<Function>(name);
    return real(folder, path, flags, mode);
}

extern "C" {

int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openVia<OpenFunction>("open", path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openVia<OpenFunction>("open64", path, flags, mode);
}

int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAtVia<OpenAtFunction>("openat", folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = modeOf(flags, arguments);
    va_end(arguments);
    return openAtVia<OpenAtFunction>("openat64", folder, path, flags, mode);
}
}
