#include "sound/vorbis_library.h"

#include "platform/loaded_library.h"

VorbisLibrary g_vorbis;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* VORBIS_LIBRARY_NAME[] = {"libvorbisfile.so.3"};

}  // namespace

bool LoadVorbis() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(VORBIS_LIBRARY_NAME, g_vorbis, [](void* const* libraries, VorbisLibrary& functions) {
        bool complete = true;
#define TAVREN_VORBIS_LOOKUP(name) complete &= BindFunction(libraries[0], VORBIS_LIBRARY_NAME[0], #name, functions.name);
        TAVREN_VORBIS_FUNCTIONS(TAVREN_VORBIS_LOOKUP)
#undef TAVREN_VORBIS_LOOKUP
        return complete;
    });
    return loaded;
}
