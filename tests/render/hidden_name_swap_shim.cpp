// Loaded with LD_PRELOAD, another user in a folder where anyone may rename: just before the first
// rename of one of orbit-viewer-render's hidden names (".orbit-viewer-render-..."), the file named
// by SWAP_IN (in the same folder) is renamed over that hidden name, so that what the render then
// moves is not its own file. Every other call goes on unchanged.
#include <fcntl.h>

#include <cstdlib>
#include <cstring>

#include "preload.h"

using RenameAtFunction = int (*)(int, const char*, int, const char*);
using RenameAt2Function = int (*)(int, const char*, int, const char*, unsigned int);

static bool swapped = false;

static void swapBefore(int folder, const char* from) {
    const char* swapIn = std::getenv("SWAP_IN");
    if (swapped || swapIn == nullptr || std::strncmp(from, ".orbit-viewer-render-", 21) != 0) {
        return;
    }
    swapped = true;
    next<RenameAtFunction>("renameat")(folder, swapIn, folder, from);
}

extern "C" {

int renameat(int fromFolder, const char* from, int toFolder, const char* to) {
    swapBefore(fromFolder, from);
    return next<RenameAtFunction>("renameat")(fromFolder, from, toFolder, to);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags) {
    swapBefore(fromFolder, from);
    return next<RenameAt2Function>("renameat2")(fromFolder, from, toFolder, to, flags);
}
}
