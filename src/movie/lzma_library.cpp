/*
 * Defines g_lzma and LoadLzma, which binds liblzma.so.5's listed functions into it.
 */
#include "movie/lzma_library.h"

#include "platform/host/loaded_library.h"

LzmaLibrary g_lzma;

TAVREN_LIBRARY_LOADER(LoadLzma, "liblzma.so.5", g_lzma, TAVREN_LZMA_FUNCTIONS)
