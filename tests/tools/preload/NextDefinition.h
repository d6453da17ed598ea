#pragma once

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// For a library put in front of a program with LD_PRELOAD: the definition of an entry point that
// comes after it, the one it stands in for. Ends the process, naming the library, when there is
// none.
template <typename Function>
Function nextDefinition(const char* library, const char* name)
{
    void* symbol = dlsym(RTLD_NEXT, name);
    if (!symbol) {
        std::fprintf(stderr, "%s: no definition of %s after this library\n", library, name);
        std::abort();
    }
    return reinterpret_cast<Function>(symbol);
}
