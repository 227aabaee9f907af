// The real entry point behind one of this program's stand-ins for a library function (GLUT's or
// GL's): the next definition of that name after this executable, found with dlsym(RTLD_NEXT), that
// is in the library itself.
#pragma once

#include <dlfcn.h>

#include <cstring>
#include <string>

#include "render/failure.h"

template <typename Function>
Function realFunction(const char* name, const char* library) {
    void* symbol = dlsym(RTLD_NEXT, name);
    if (symbol == nullptr) fail(std::string("the ") + library + " library has no " + name);
    Function function;
    std::memcpy(&function, &symbol, sizeof function);
    return function;
}
