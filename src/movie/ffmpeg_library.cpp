/*
 * Loads FFmpeg's libraries once and binds every listed function into g_ffmpeg. The list macros
 * expand in one order into an enum of parts and a table of run-time names, so a function's part
 * indexes both its library handle and that library's name.
 */
#include "movie/ffmpeg_library.h"

#include "platform/host/loaded_library.h"

FfmpegLibrary g_ffmpeg;

namespace {

#define TAVREN_FFMPEG_TEXT(value) #value
// The extra macro level expands the major-version macro before quoting it, so the name ends in its
// number.
#define TAVREN_FFMPEG_SONAME(stem, major) stem ".so." TAVREN_FFMPEG_TEXT(major)

enum FfmpegPart {
#define TAVREN_FFMPEG_PART(part, stem, major) part,
    TAVREN_FFMPEG_LIBRARIES(TAVREN_FFMPEG_PART)
#undef TAVREN_FFMPEG_PART
    PART_COUNT
};

constexpr const char* SONAMES[PART_COUNT] = {
#define TAVREN_FFMPEG_NAME(part, stem, major) TAVREN_FFMPEG_SONAME(stem, major),
    TAVREN_FFMPEG_LIBRARIES(TAVREN_FFMPEG_NAME)
#undef TAVREN_FFMPEG_NAME
};

}  // namespace

bool LoadFfmpeg() {
    // Initialised once, by the first caller; others wait for it.
    static const bool loaded = LoadLibraryTable(SONAMES, g_ffmpeg, [](void* const* libraries, FfmpegLibrary& functions) {
        bool complete = true;
#define TAVREN_FFMPEG_LOOKUP(part, name) complete &= BindFunction(libraries[part], SONAMES[part], #name, functions.name);
        TAVREN_FFMPEG_FUNCTIONS(TAVREN_FFMPEG_LOOKUP)
#undef TAVREN_FFMPEG_LOOKUP
        return complete;
    });
    return loaded;
}
