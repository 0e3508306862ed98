/*
 * Defines the SDL2 function table g_sdl and its loader LoadSdl for libSDL2-2.0.so.0.
 */
#include "platform/sdl_library.h"

#include "platform/loaded_library.h"

SdlLibrary g_sdl;

TAVREN_LIBRARY_LOADER(LoadSdl, "libSDL2-2.0.so.0", g_sdl, TAVREN_SDL_FUNCTIONS)
