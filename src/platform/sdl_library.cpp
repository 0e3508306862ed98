#include "platform/sdl_library.h"

#include "platform/loaded_library.h"

SdlLibrary g_sdl;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* SDL_LIBRARY_NAME[] = {"libSDL2-2.0.so.0"};

}  // namespace

bool LoadSdl() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(SDL_LIBRARY_NAME, g_sdl, [](void* const* libraries, SdlLibrary& functions) {
        bool complete = true;
#define TAVREN_SDL_LOOKUP(name) complete &= BindFunction(libraries[0], SDL_LIBRARY_NAME[0], #name, functions.name);
        TAVREN_SDL_FUNCTIONS(TAVREN_SDL_LOOKUP)
#undef TAVREN_SDL_LOOKUP
        return complete;
    });
    return loaded;
}
