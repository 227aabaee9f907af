// The real libraries, written from the one list of entry points.
#include "render/layer/real_libraries.h"

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "render/guard/failure.h"

// The next definition of the name after this executable's own: the library's.
template <typename Function>
static void resolve(Function& function, const char* name, const char* library) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) fail(std::string("the ") + library + " library has no " + name);
    std::memcpy(&function, &symbol, sizeof function);
}

RealLibraries::RealLibraries() : GlLayer(nullptr) {
#define VIEWER_RESOLVE(library, result, name, parameters, arguments, recorded) \
    resolve(name##_, #name, #library);
    VIEWER_GL_ENTRY_POINTS(VIEWER_RESOLVE)
#undef VIEWER_RESOLVE
}

#define VIEWER_DEFINE_ENTRY(library, result, name, parameters, arguments, recorded) \
    result RealLibraries::name parameters { return name##_ arguments; }
VIEWER_GL_ENTRY_POINTS(VIEWER_DEFINE_ENTRY)
#undef VIEWER_DEFINE_ENTRY
