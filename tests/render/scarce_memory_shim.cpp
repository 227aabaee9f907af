// Loaded with LD_PRELOAD, a machine that runs short, in orbit-viewer-render only (Xvfb and ffmpeg
// get the library too, and are left alone). SCARCE_NEW_FROM=BYTES: every operator new of that
// many bytes or more fails, as the standard has it: the new-handler first, then std::bad_alloc.
// SCARCE_THREAD=N: the N-th thread that the render starts itself (from its own code or from the
// C++ library's std::thread; not a GL driver's) is refused with EAGAIN. SCARCE_CRASH=1: the
// render's first glReadPixels crashes with SIGSEGV, as the GL driver does when it runs short;
// SCARCE_CRASH=2 with SCARCE_READY=PATH: it says so in PATH, then crashes once the render has
// begun to stop a helper's process group (its ending), which is held back meanwhile.
// SCARCE_PNG_FROM=BYTES: every malloc of that many bytes or more that libpng makes, for itself or
// for zlib, returns null with ENOMEM.
// SCARCE_ALLOCATION=N: the render's N-th allocation (malloc, calloc, realloc, aligned, counted
// over all its threads from the first, before main) returns nothing, once; SCARCE_COUNT=PATH:
// the number of allocations made is written to PATH as the render ends with _exit.
#include <GL/gl.h>
#include <dlfcn.h>
#include <errno.h>  // program_invocation_short_name
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

static bool inRender() {
    return program_invocation_short_name != nullptr &&
           std::strcmp(program_invocation_short_name, "orbit-viewer-render") == 0;
}

static unsigned long setting(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::strtoul(value, nullptr, 10) : 0;
}

// ---- One failed allocation ----------------------------------------------------------------

// glibc's own allocator, reached without dlsym (which allocates itself).
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);
extern "C" void* __libc_memalign(std::size_t, std::size_t);

static std::atomic<unsigned long> allocations{0};

// Whether the code at address lies in libpng.
static bool inLibpng(void* address) {
    Dl_info info;
    return dladdr(address, &info) != 0 && info.dli_fname != nullptr &&
           std::strstr(info.dli_fname, "libpng") != nullptr;
}

// Whether this allocation is the one to fail. getenv allocates nothing; the setting is read once.
static bool failsNow() {
    static const unsigned long failing = setting("SCARCE_ALLOCATION");
    if (!inRender()) return false;
    const unsigned long made = ++allocations;
    if (failing == 0 || made != failing) return false;
    errno = ENOMEM;  // as glibc's allocator says it
    return true;
}

// Also every one of SCARCE_PNG_FROM bytes or more that libpng makes, for itself or for zlib; the
// setting is read once, at the first call: getenv and dladdr allocate nothing.
extern "C" void* malloc(std::size_t size) {
    static const unsigned long pngFailingFrom = setting("SCARCE_PNG_FROM");
    if (pngFailingFrom != 0 && size >= pngFailingFrom && inRender() &&
        inLibpng(__builtin_return_address(0))) {
        errno = ENOMEM;
        return nullptr;
    }
    return failsNow() ? nullptr : __libc_malloc(size);
}

extern "C" void* calloc(std::size_t count, std::size_t size) {
    return failsNow() ? nullptr : __libc_calloc(count, size);
}

extern "C" void* realloc(void* block, std::size_t size) {
    return failsNow() ? nullptr : __libc_realloc(block, size);
}

extern "C" void* memalign(std::size_t alignment, std::size_t size) {
    return failsNow() ? nullptr : __libc_memalign(alignment, size);
}

extern "C" void* aligned_alloc(std::size_t alignment, std::size_t size) {
    return memalign(alignment, size);
}

extern "C" int posix_memalign(void** block, std::size_t alignment, std::size_t size) {
    void* made = memalign(alignment, size);
    if (made == nullptr) return ENOMEM;
    *block = made;
    return 0;
}

using ExitFunction = void (*)(int);

extern "C" [[noreturn]] void _exit(int status) {
    const char* path = std::getenv("SCARCE_COUNT");
    if (path != nullptr && inRender()) {
        const int fd = open(path, O_WRONLY | O_CREAT | O_TRUNC, 0644);
        char count[32];
        const int length = std::snprintf(count, sizeof count, "%lu\n", allocations.load());
        if (fd >= 0 && write(fd, count, static_cast<std::size_t>(length)) == length) close(fd);
    }
    void* symbol = dlsym(RTLD_NEXT, "_exit");
    ExitFunction end;
    std::memcpy(&end, &symbol, sizeof end);
    end(status);
    __builtin_unreachable();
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

// Set by the render's first signal to a helper's process group: the ending has begun.
static std::atomic<bool> endingBegun{false};

using KillFunction = int (*)(pid_t, int);

// A group's end, held back long enough for the drawing thread's crash to come in the middle of it.
extern "C" int kill(pid_t pid, int signal) {
    if (pid < -1 && signal != 0 && inRender() && setting("SCARCE_CRASH") == 2 &&
        !endingBegun.exchange(true)) {
        usleep(300000);
    }
    void* symbol = dlsym(RTLD_NEXT, "kill");
    KillFunction real;
    std::memcpy(&real, &symbol, sizeof real);
    return real(pid, signal);
}

// Says it is reading in SCARCE_READY's file, waits for the ending, then crashes: a GL driver whose
// state another thread's ending took away under it.
static void crashOnceTheEndingBegins() {
    const char* ready = std::getenv("SCARCE_READY");
    if (ready == nullptr) return;
    close(open(ready, O_WRONLY | O_CREAT, 0644));
    while (!endingBegun) usleep(1000);
    raise(SIGSEGV);
}

using ReadPixelsFunction = void (*)(GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, void*);

extern "C" void glReadPixels(GLint x, GLint y, GLsizei width, GLsizei height, GLenum format,
                             GLenum type, void* pixels) {
    if (inRender() && setting("SCARCE_CRASH") == 1) raise(SIGSEGV);
    if (inRender() && setting("SCARCE_CRASH") == 2) crashOnceTheEndingBegins();
    void* symbol = dlsym(RTLD_NEXT, "glReadPixels");
    ReadPixelsFunction read;
    std::memcpy(&read, &symbol, sizeof read);
    read(x, y, width, height, format, type, pixels);
}
