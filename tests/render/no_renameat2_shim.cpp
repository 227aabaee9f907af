// Loaded with LD_PRELOAD, a system without the renameat2 call (an old kernel, or a file system
// or sandbox that does not pass it on): it fails with ENOSYS, whatever its flags.
#include <cerrno>

extern "C" int renameat2(int, const char*, int, const char*, unsigned int) {
    errno = ENOSYS;
    return -1;
}
