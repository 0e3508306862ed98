#include "platform/loaded_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstring>

std::atomic<const char*> g_refusedLibrary{nullptr};

void* OpenLibrary(const char* soname) {
    const char* refused = g_refusedLibrary.load();
    if (refused && std::strcmp(refused, soname) == 0) {
        std::fprintf(stderr, "tavren: %s: refused\n", soname);
        return nullptr;
    }
    void* library = dlopen(soname, RTLD_LAZY | RTLD_LOCAL);
    if (!library) std::fprintf(stderr, "tavren: %s\n", dlerror());
    return library;
}

void* LibraryFunction(void* library, const char* soname, const char* name) {
    void* function = dlsym(library, name);
    if (!function) std::fprintf(stderr, "tavren: %s lacks %s\n", soname, name);
    return function;
}
