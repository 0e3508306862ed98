/*
 * Defines g_sdl, the table of SDL function pointers, and LoadSdl, built from SDL_LIBRARY_NAME and
 * the TAVREN_SDL_FUNCTIONS list.
 */
#include "platform/sdl/library.h"

#include "platform/host/loaded_library.h"

SdlLibrary g_sdl;

TAVREN_LIBRARY_LOADER(LoadSdl, SDL_LIBRARY_NAME, g_sdl, TAVREN_SDL_FUNCTIONS)
