#include "platform/sdl_library.h"

#include "platform/loaded_library.h"

SdlLibrary g_sdl;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* SDL_LIBRARY_NAME = "libSDL2-2.0.so.0";

bool Load() {
    void* library = OpenLibrary(SDL_LIBRARY_NAME);
    if (!library) return false;
    SdlLibrary functions;
    bool complete = true;
#define TAVREN_SDL_LOOKUP(name) complete &= BindFunction(library, SDL_LIBRARY_NAME, #name, functions.name);
    TAVREN_SDL_FUNCTIONS(TAVREN_SDL_LOOKUP)
#undef TAVREN_SDL_LOOKUP
    if (complete) g_sdl = functions;
    return complete;
}

}  // namespace

bool LoadSdl() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = Load();
    return loaded;
}
