#include "sound/vorbis_library.h"

#include "platform/loaded_library.h"

VorbisLibrary g_vorbis;

TAVREN_LIBRARY_LOADER(LoadVorbis, "libvorbisfile.so.3", g_vorbis, TAVREN_VORBIS_FUNCTIONS)
