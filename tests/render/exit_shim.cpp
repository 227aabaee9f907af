// Loaded with LD_PRELOAD, a library that ends the process half-way through a render: the frame
// read numbered EXIT_SHIM_AT (1 for the first) calls exit() with EXIT_SHIM_STATUS, as a library
// that gives up may do. Every other read goes on to GL's own function.
#include <GL/gl.h>
#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

extern "C" void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                             GLenum type, void* pixels) {
    static int reads = 0;
    const char* at = std::getenv("EXIT_SHIM_AT");
    if (at != nullptr && ++reads == std::atoi(at)) {
        const char* status = std::getenv("EXIT_SHIM_STATUS");
        std::exit(status != nullptr ? std::atoi(status) : 0);
    }
    using Read = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);
    void* symbol = dlsym(RTLD_NEXT, "glReadPixels");
    Read read;
    std::memcpy(&read, &symbol, sizeof read);
    read(x, y, width, height, format, type, pixels);
}
