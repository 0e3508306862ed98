#include "movie/lzma_library.h"

#include "platform/loaded_library.h"

LzmaLibrary g_lzma;

namespace {

// The library's run-time name, as the linker would record it.
constexpr const char* LZMA_LIBRARY_NAME = "liblzma.so.5";

bool Load() {
    void* library = OpenLibrary(LZMA_LIBRARY_NAME);
    if (!library) return false;
    LzmaLibrary functions;
    bool complete = true;
#define TAVREN_LZMA_LOOKUP(name) complete &= BindFunction(library, LZMA_LIBRARY_NAME, #name, functions.name);
    TAVREN_LZMA_FUNCTIONS(TAVREN_LZMA_LOOKUP)
#undef TAVREN_LZMA_LOOKUP
    if (complete) g_lzma = functions;
    return complete;
}

}  // namespace

bool LoadLzma() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = Load();
    return loaded;
}
