// For libraries loaded with LD_PRELOAD in front of orbit-viewer-render: the C library's own
// function of a name, which a stand-in calls for everything it does not change.
#pragma once

#include <dlfcn.h>

#include <cstring>

template <typename Function>
static Function next(const char* name) {
    void* symbol = dlsym(RTLD_NEXT, name);
    Function function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}
