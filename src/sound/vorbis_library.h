// vorbisfile (with libvorbis and libogg, which it brings), loaded when the first Ogg Vorbis stream
// is opened (sound/sound_stream.h), not linked: a game that plays no Ogg never maps them. Every
// function the engine calls is listed here and called through g_vorbis.
#pragma once

#include <vorbis/vorbisfile.h>

#define TAVREN_VORBIS_FUNCTIONS(X) \
    X(ov_clear) \
    X(ov_info) \
    X(ov_open_callbacks) \
    X(ov_pcm_seek) \
    X(ov_pcm_tell) \
    X(ov_read) \
    X(ov_seekable) \
    X(ov_streams) \
    X(ov_time_seek) \
    X(ov_time_total)

struct VorbisLibrary {
#define TAVREN_VORBIS_MEMBER(name) decltype(&::name) name = nullptr;
    TAVREN_VORBIS_FUNCTIONS(TAVREN_VORBIS_MEMBER)
#undef TAVREN_VORBIS_MEMBER
};

// The library's run-time name.
constexpr const char* VORBIS_LIBRARY_NAME = "libvorbisfile.so.3";

// Filled by the first LoadVorbis that succeeds; read only after a LoadVorbis has returned true on
// the calling thread or on a thread that started it (or under a lock taken after the load).
extern VorbisLibrary g_vorbis;

// Loads vorbisfile once (any thread). true when g_vorbis is filled; false when it cannot be
// loaded, which is said once on standard error.
bool LoadVorbis();
