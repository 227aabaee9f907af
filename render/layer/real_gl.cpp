// The real GL library, written from the one list of entry points: its GL rows found in the
// library, its GLUT rows a failure, since no GLUT library is below.
#include "render/layer/real_gl.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "render/guard/failure.h"

// A row's code for its library alone: VIEWER_FOR_GL(...) keeps it in a GL row.
#define VIEWER_FOR_GL_GL(...) __VA_ARGS__
#define VIEWER_FOR_GL_GLUT(...)
#define VIEWER_FOR_GLUT_GL(...)
#define VIEWER_FOR_GLUT_GLUT(...) __VA_ARGS__

// The next definition of the name after this executable's own: the library's.
template <typename Function>
static void resolve(Function& function, const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) fail(std::string("the GL library has no ") + name);
    std::memcpy(&function, &symbol, sizeof function);
}

[[noreturn]] static void noGlut(const char* name) {
    fail(std::string("the render's GLUT did not take ") + name + "; please report this");
}

RealGl::RealGl() : GlLayer(nullptr) {
#define VIEWER_RESOLVE(library, result, name, parameters, arguments, recorded) \
    VIEWER_FOR_GL_##library(resolve(name##_, #name);)
    VIEWER_GL_ENTRY_POINTS(VIEWER_RESOLVE)
#undef VIEWER_RESOLVE
}

#define VIEWER_DEFINE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result RealGl::name parameters {                                                \
        VIEWER_FOR_GLUT_##library(noGlut(#name);) return name##_ arguments;         \
    }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_ENTRY)
#undef VIEWER_DEFINE_ENTRY
