#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstdio>

void* OpenLibrary(const char* soname) {
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) std::fprintf(stderr, "tavren: %s\n", dlerror());
    return library;
}

void* LibraryFunction(void* library, const char* soname, const char* name) {
    void* function = dlsym(library, name);
    if (!function) std::fprintf(stderr, "tavren: %s lacks %s\n", soname, name);
    return function;
}
