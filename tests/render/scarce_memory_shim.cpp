// Loaded with LD_PRELOAD, a machine that runs short, in orbit-viewer-render only (Xvfb and ffmpeg
// get the library too, and are left alone). SCARCE_NEW_FROM=BYTES: every operator new of that
// many bytes or more fails, as the standard has it: the new-handler first, then std::bad_alloc.
// SCARCE_THREAD=N: the N-th thread that the render starts itself (from its own code or from the
// C++ library's std::thread; not a GL driver's) is refused with EAGAIN. SCARCE_CRASH=1: the
// render's first glReadPixels crashes with SIGSEGV, as the GL driver does when it runs short.
// SCARCE_PNG_FROM=BYTES: every malloc of that many bytes or more that libpng makes, for itself or
// for zlib, returns null with ENOMEM.
#include <GL/gl.h>
#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name
#include <pthread.h>
#include <signal.h>

#include <cstdlib>
#include <cstring>
#include <new>

static bool inRender() {
    return std::strcmp(program_invocation_short_name, "orbit-viewer-render") == 0;
}

static unsigned long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
}

// ---- operator new ---------------------------------------------------------------------------

static void* allocate(std::size_t size) {
    const unsigned long failingFrom = setting("SCARCE_NEW_FROM");
    for (;;) {
        if (failingFrom == 0 || size < failingFrom || !inRender()) {
            if (void* block = std::malloc(size != 0 ? size : 1)) return block;
        }
        const std::new_handler handler = std::get_new_handler();
        if (handler == nullptr) throw std::bad_alloc();
        handler();
    }
}

void* operator new(std::size_t size) { return allocate(size); }
void* operator new[](std::size_t size) { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

// ---- libpng's malloc ------------------------------------------------------------------------

extern "C" void* __libc_malloc(std::size_t size);

// Whether the code at address lies in libpng.
static bool inLibpng(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libpng") != nullptr;
}

// The setting is read once, at the first call: getenv and dladdr allocate nothing.
extern "C" void* malloc(std::size_t size) {
    static const unsigned long failingFrom = setting("SCARCE_PNG_FROM");
    if (failingFrom != 0 && size >= failingFrom && inRender() &&
        inLibpng(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return __libc_malloc(size);
}

// ---- Threads --------------------------------------------------------------------------------

using CreateFunction = int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*);

// Whether the code at address lies in the render's executable or in the C++ library.
static bool renderOwn(void* address) {
    Dl_info info;
    if (dladdr(address, &info) == 0 || info.dli_fname == nullptr) return false;
    return std::strstr(info.dli_fname, "orbit-viewer-render") != nullptr ||
           std::strstr(info.dli_fname, "libstdc++") != nullptr;
}

extern "C" int pthread_create(pthread_t* thread, const pthread_attr_t* attributes,
                              void* (*start)(void*), void* argument) {
    static int started = 0;  // the render's own threads start from its main thread, in turn
    if (inRender() && renderOwn(__builtin_return_address(0)) &&
        ++started == static_cast<int>(setting("SCARCE_THREAD"))) {
        return EAGAIN;
    }
    void* symbol = dlsym(RTLD_NEXT, "pthread_create");
    CreateFunction create;
    std::memcpy(&create, &symbol, sizeof create);
    return create(thread, attributes, start, argument);
}

// ---- A crash in GL --------------------------------------------------------------------------

using ReadPixelsFunction = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

extern "C" void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                             GLenum type, void* pixels) {
    if (inRender() && setting("SCARCE_CRASH") == 1) raise(SIGSEGV);
    void* symbol = dlsym(RTLD_NEXT, "glReadPixels");
    ReadPixelsFunction read;
    std::memcpy(&read, &symbol, sizeof read);
    read(x, y, width, height, format, type, pixels);
}
