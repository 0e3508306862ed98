#include "movie/lzma_library.h"

#include "platform/loaded_library.h"

LzmaLibrary g_lzma;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* LZMA_LIBRARY_NAME[] = {"liblzma.so.5"};

}  // namespace

bool LoadLzma() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(LZMA_LIBRARY_NAME, g_lzma, [](void* const* libraries, LzmaLibrary& functions) {
        bool complete = true;
#define TAVREN_LZMA_LOOKUP(name) complete &= BindFunction(libraries[0], LZMA_LIBRARY_NAME[0], #name, functions.name);
        TAVREN_LZMA_FUNCTIONS(TAVREN_LZMA_LOOKUP)
#undef TAVREN_LZMA_LOOKUP
        return complete;
    });
    return loaded;
}
