/*
 * Defines g_vorbis and LoadVorbis, which binds each function listed in TAVREN_VORBIS_FUNCTIONS
 * into it.
 */
#include "sound/vorbis_library.h"

#include "platform/host/loaded_library.h"

VorbisLibrary g_vorbis;

TAVREN_LIBRARY_LOADER(LoadVorbis, VORBIS_LIBRARY_NAME, g_vorbis, TAVREN_VORBIS_FUNCTIONS)
