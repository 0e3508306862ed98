/*
 * Defines g_fontLibrary and the one-time load of FreeType and fontconfig. FontPart and SONAMES are
 * both generated from TAVREN_FONT_LIBRARIES, so a part's enum value indexes its run-time name.
 * Each function in TAVREN_FONT_FUNCTIONS is bound from the library its entry names.
 */
#include "text/font_library.h"

#include "platform/host/loaded_library.h"

FontLibrary g_fontLibrary;

namespace {

enum FontPart {
#define TAVREN_FONT_PART(part, soname) part,
    TAVREN_FONT_LIBRARIES(TAVREN_FONT_PART)
#undef TAVREN_FONT_PART
    PART_COUNT
};

constexpr const char* SONAMES[PART_COUNT] = {
#define TAVREN_FONT_NAME(part, soname) soname,
    TAVREN_FONT_LIBRARIES(TAVREN_FONT_NAME)
#undef TAVREN_FONT_NAME
};

}  // namespace

bool LoadFontLibraries() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(SONAMES, g_fontLibrary, [](void* const* libraries, FontLibrary& functions) {
        bool complete = true;
// &= keeps binding after a failure, so every function is tried and the result is false if any one
// is missing.
#define TAVREN_FONT_LOOKUP(part, name) complete &= BindFunction(libraries[part], SONAMES[part], #name, functions.name);
        TAVREN_FONT_FUNCTIONS(TAVREN_FONT_LOOKUP)
#undef TAVREN_FONT_LOOKUP
        return complete;
    });
    return loaded;
}

const char* UnusableFontLibrary() {
    // Checked in table order, so FreeType is reported before fontconfig.
    for (const char* soname : SONAMES) {
        if (LibraryUnusable(soname)) return soname;
    }
    return nullptr;
}
