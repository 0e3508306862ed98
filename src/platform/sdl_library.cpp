#include "platform/sdl_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

SdlLibrary g_sdl;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

bool Load() {
    // The library stays loaded for the process: SDL's threads may outlive any one user. Its
    // functions are bound on their first call, as for a linked library.
    void* library = dlopen(SDL_LIBRARY_NAME, RTLD_LAZY | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "tavren: %s\n", dlerror());
        return false;
    }
    SdlLibrary functions;
    bool complete = true;
#define TAVREN_SDL_LOOKUP(name)                                                   \
    functions.name = reinterpret_cast<decltype(&::name)>(dlsym(library, #name)); \
    if (!functions.name) {                                                        \
        std::fprintf(stderr, "tavren: %s lacks %s\n", SDL_LIBRARY_NAME, #name);  \
        complete = false;                                                         \
    }
    TAVREN_SDL_FUNCTIONS(TAVREN_SDL_LOOKUP)
#undef TAVREN_SDL_LOOKUP
    if (complete) g_sdl = functions;
    return complete;
}

}  // namespace

bool LoadSdl() {
    static std::once_flag once;
    static bool loaded = false;
    std::call_once(once, [] { loaded = Load(); });
    return loaded;
}
