// FreeType and fontconfig, loaded when the font list is first built or a glyph first drawn
// (text/font_faces.h): a game that shows no text never maps them, nor expat and the brotli
// libraries they pull in. Every function the engine calls is listed here with the library it is
// in and called through g_fontLibrary.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_SYNTHESIS_H

// The libraries, each by its run-time name.
#define TAVREN_FONT_LIBRARIES(X) \
    X(FREETYPE, "libfreetype.so.6") \
    X(FONTCONFIG, "libfontconfig.so.1")

#define TAVREN_FONT_FUNCTIONS(X) \
    X(FREETYPE, FT_Done_Face) \
    X(FREETYPE, FT_Done_FreeType) \
    X(FREETYPE, FT_Get_Char_Index) \
    X(FREETYPE, FT_GlyphSlot_Embolden) \
    X(FREETYPE, FT_Init_FreeType) \
    X(FREETYPE, FT_Load_Glyph) \
    X(FREETYPE, FT_New_Face) \
    X(FREETYPE, FT_Render_Glyph) \
    X(FREETYPE, FT_Request_Size) \
    X(FONTCONFIG, FcConfigSubstitute) \
    X(FONTCONFIG, FcDefaultSubstitute) \
    X(FONTCONFIG, FcFini) \
    X(FONTCONFIG, FcFontList) \
    X(FONTCONFIG, FcFontMatch) \
    X(FONTCONFIG, FcFontSetDestroy) \
    X(FONTCONFIG, FcInit) \
    X(FONTCONFIG, FcLangSetHasLang) \
    X(FONTCONFIG, FcNameParse) \
    X(FONTCONFIG, FcObjectSetBuild) \
    X(FONTCONFIG, FcObjectSetDestroy) \
    X(FONTCONFIG, FcPatternCreate) \
    X(FONTCONFIG, FcPatternDestroy) \
    X(FONTCONFIG, FcPatternGetInteger) \
    X(FONTCONFIG, FcPatternGetLangSet) \
    X(FONTCONFIG, FcPatternGetString)

struct FontLibrary {
#define TAVREN_FONT_MEMBER(library, name) decltype(&::name) name = nullptr;
    TAVREN_FONT_FUNCTIONS(TAVREN_FONT_MEMBER)
#undef TAVREN_FONT_MEMBER
};

// Filled by the first LoadFontLibraries that succeeds; read only after a LoadFontLibraries has
// returned true on the calling thread or on a thread that started it.
extern FontLibrary g_fontLibrary;

// Loads both libraries once (any thread). true when g_fontLibrary is filled; false when one
// cannot be loaded or lacks a function, which is said once on standard error.
bool LoadFontLibraries();

// The run-time name of the first of the two libraries that could not be used; null when neither
// failed.
const char* UnusableFontLibrary();
