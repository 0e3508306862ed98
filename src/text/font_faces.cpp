/*
 * Finds installed fonts through fontconfig and draws single glyphs with FreeType into a caller's
 * one-bit bitmap. ListInstalledFamilies and MatchJapaneseFace each call FcInit first, and
 * EndFontLookup calls FcFini, so any later lookup loads the configuration again. Faces are opened
 * lazily by RenderFaceGlyph and kept in a map keyed by (file, face index). The FreeType library
 * handle is made when the first face is opened, and both live until CloseFontFaces. Strings taken
 * from fontconfig patterns are copied into std::string before the pattern is destroyed, so callers
 * never hold fontconfig memory.
 */
#include "text/font_faces.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <utility>

#include "text/font_library.h"

namespace {

FT_Library s_library = nullptr;
std::map<std::pair<std::string, int>, FT_Face> s_faces;  // opened on first use

// FcLangSetHasLang returns FcLangEqual, a different-territory result or FcLangDifferentLang, so an
// exact "ja" and a regional variant of it both count. A pattern with no language set counts as not
// Japanese.
bool CoversJapanese(FcPattern* pattern) {
    FcLangSet* langs = nullptr;
    return g_fontLibrary.FcPatternGetLangSet(pattern, FC_LANG, 0, &langs) == FcResultMatch &&
           g_fontLibrary.FcLangSetHasLang(langs, reinterpret_cast<const FcChar8*>("ja")) != FcLangDifferentLang;
}

// The lookup result is ignored: when the pattern has no such integer, fontconfig stores nothing
// and the fallback is returned.
int IntegerOf(FcPattern* pattern, const char* object, int fallback) {
    int value = fallback;
    g_fontLibrary.FcPatternGetInteger(pattern, object, 0, &value);
    return value;
}

// The path belongs to the pattern and is copied into *file. A font without a file path gives
// false, so the list skips it and a match reports no face. The face index defaults to 0.
bool FileOf(FcPattern* pattern, std::string* file, int* faceIndex) {
    FcChar8* path = nullptr;
    if (g_fontLibrary.FcPatternGetString(pattern, FC_FILE, 0, &path) != FcResultMatch) return false;
    *file = reinterpret_cast<const char*>(path);
    *faceIndex = IntegerOf(pattern, FC_INDEX, 0);
    return true;
}

// A face that fails to open is not cached, so every later call with that key tries FT_New_Face
// again.
FT_Face OpenFace(const std::string& file, int faceIndex) {
    auto key = std::make_pair(file, faceIndex);
    auto found = s_faces.find(key);
    if (found != s_faces.end()) return found->second;
    // The libraries are loaded and FreeType is initialised only while there is no library handle.
    if (!s_library && (!LoadFontLibraries() || g_fontLibrary.FT_Init_FreeType(&s_library) != 0)) return nullptr;
    FT_Face face = nullptr;
    if (g_fontLibrary.FT_New_Face(s_library, file.c_str(), faceIndex, &face) != 0) return nullptr;
    s_faces.emplace(key, face);
    return face;
}

}  // namespace

std::vector<InstalledFamily> ListInstalledFamilies() {
    std::vector<InstalledFamily> families;
    if (!LoadFontLibraries() || !g_fontLibrary.FcInit()) return families;
    FcPattern* all = g_fontLibrary.FcPatternCreate();
    // The object set limits the properties fetched for each font. The typed null ends the variadic
    // list with a real pointer.
    FcObjectSet* objects = g_fontLibrary.FcObjectSetBuild(FC_FAMILY, FC_SPACING, FC_LANG, FC_FILE, FC_INDEX, FC_WEIGHT, FC_SLANT,
                                            static_cast<char*>(nullptr));
    // An empty pattern lists every font. If the pattern or the object set could not be made, fonts
    // stays null, the loop runs zero times and the result is empty.
    FcFontSet* fonts = all && objects ? g_fontLibrary.FcFontList(nullptr, all, objects) : nullptr;
    // By name: the face's distance from the regular upright style, and the family.
    std::map<std::string, std::pair<int, InstalledFamily>> byName;
    for (int i = 0; fonts && i < fonts->nfont; ++i) {
        FcPattern* font = fonts->fonts[i];
        InstalledFamily family{};
        if (!FileOf(font, &family.file, &family.faceIndex)) continue;
        family.japanese = CoversJapanese(font);
        // A font with no spacing value is taken as proportional.
        const int spacing = IntegerOf(font, FC_SPACING, FC_PROPORTIONAL);
        family.fixedPitch = spacing == FC_MONO || spacing == FC_DUAL || spacing == FC_CHARCELL;
        // Lower is closer to regular upright. A bold upright face (weight 200 against regular 80)
        // scores 120, while a regular italic scores 1000. Any slant therefore outweighs a
        // difference in weight alone.
        const int distance = std::abs(IntegerOf(font, FC_WEIGHT, FC_WEIGHT_REGULAR) - FC_WEIGHT_REGULAR) +
                             (IntegerOf(font, FC_SLANT, FC_SLANT_ROMAN) != FC_SLANT_ROMAN ? 1000 : 0);
        FcChar8* name = nullptr;
        // A font may carry several family names, for example a localized name and a Latin one.
        // Each name becomes its own entry that points at the same file.
        for (int n = 0; g_fontLibrary.FcPatternGetString(font, FC_FAMILY, n, &name) == FcResultMatch; ++n) {
            family.name = reinterpret_cast<const char*>(name);
            auto [at, added] = byName.try_emplace(family.name, distance, family);
            // If two faces tie on distance, the one listed first is kept.
            if (!added && distance < at->second.first) at->second = {distance, family};
        }
    }
    // std::map iterates in std::string byte order, which gives the sorted, duplicate-free result.
    for (auto& [name, entry] : byName) families.push_back(std::move(entry.second));
    // Destroying the set here is fine because every string was already copied out of its patterns.
    if (fonts) g_fontLibrary.FcFontSetDestroy(fonts);
    if (objects) g_fontLibrary.FcObjectSetDestroy(objects);
    if (all) g_fontLibrary.FcPatternDestroy(all);
    return families;
}

bool MatchJapaneseFace(const char* families, std::string* file, int* faceIndex) {
    if (!LoadFontLibraries() || !g_fontLibrary.FcInit()) return false;
    // The ":lang=ja" element asks fontconfig to prefer faces with Japanese coverage. For example,
    // "IPAGothic" becomes "IPAGothic:lang=ja".
    std::string request = std::string(families) + ":lang=ja";
    FcPattern* pattern = g_fontLibrary.FcNameParse(reinterpret_cast<const FcChar8*>(request.c_str()));
    if (!pattern) return false;
    // FcConfigSubstitute then FcDefaultSubstitute is the order fontconfig needs before
    // FcFontMatch. FcFontMatch still returns its best fallback when no Japanese face exists, which
    // is why CoversJapanese checks the match again.
    g_fontLibrary.FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
    g_fontLibrary.FcDefaultSubstitute(pattern);
    FcResult result = FcResultNoMatch;
    FcPattern* match = g_fontLibrary.FcFontMatch(nullptr, pattern, &result);
    bool found = match && CoversJapanese(match) && FileOf(match, file, faceIndex);
    if (match) g_fontLibrary.FcPatternDestroy(match);
    g_fontLibrary.FcPatternDestroy(pattern);
    return found;
}

// This returns -1 only when the face cannot be opened. A missing glyph, a size that cannot be set,
// or a load or render failure returns 0 with nothing drawn, and callers report an error only on
// nonzero.
int RenderFaceGlyph(const std::string& file, int faceIndex, uint32_t codePoint, int cellHeight, bool bold,
                    uint8_t* bitmap, int side) {
    FT_Face face = OpenFace(file, faceIndex);
    if (!face) return -1;
    if (cellHeight <= 0) return 0;
    // The cell height is ascent plus descent, the way a character cell is sized.
    FT_Size_RequestRec size{FT_SIZE_REQUEST_TYPE_CELL, 0, static_cast<FT_Long>(cellHeight) * 64, 0, 0};
    // Glyph index 0 is the face's missing-glyph slot, so a character the face lacks draws nothing.
    FT_UInt glyph = g_fontLibrary.FT_Get_Char_Index(face, codePoint);
    if (glyph == 0 || g_fontLibrary.FT_Request_Size(face, &size) != 0) return 0;
    // This loads the outline rather than an embedded bitmap strike, hinted for monochrome, so it
    // scales to the requested cell and can be emboldened before rendering.
    if (g_fontLibrary.FT_Load_Glyph(face, glyph, FT_LOAD_NO_BITMAP | FT_LOAD_TARGET_MONO) != 0) return 0;
    if (bold) g_fontLibrary.FT_GlyphSlot_Embolden(face->glyph);
    if (g_fontLibrary.FT_Render_Glyph(face->glyph, FT_RENDER_MODE_MONO) != 0) return 0;
    const FT_Bitmap& ink = face->glyph->bitmap;
    const int left = face->glyph->bitmap_left;
    // The baseline sits at the ascender below the cell top. With an ascender of 17 pixels and a
    // bitmap_top of 15, the glyph's first row lands on row 2.
    const int top = static_cast<int>(face->size->metrics.ascender >> 6) - face->glyph->bitmap_top;
    const int rowBytes = side / 8;
    for (int r = 0; r < static_cast<int>(ink.rows); ++r) {
        const int y = top + r;
        if (y < 0 || y >= side) continue;
        const uint8_t* row = ink.buffer + static_cast<ptrdiff_t>(r) * ink.pitch;
        for (int c = 0; c < static_cast<int>(ink.width); ++c) {
            const int x = left + c;
            // Both bitmaps store the leftmost pixel in the most significant bit. Pixels outside
            // side x side are clipped.
            if (x < 0 || x >= side || !(row[c >> 3] & (0x80 >> (c & 7)))) continue;
            // Ink clears the bit, so the caller's bitmap must start with blank pixels as set bits.
            bitmap[y * rowBytes + (x >> 3)] &= static_cast<uint8_t>(~(0x80 >> (x & 7)));
        }
    }
    return 0;
}

void CloseFontFaces() {
    // Faces are released before the library that owns them. Clearing the map lets OpenFace reopen
    // them later.
    for (auto& [key, face] : s_faces) g_fontLibrary.FT_Done_Face(face);
    s_faces.clear();
    if (s_library) g_fontLibrary.FT_Done_FreeType(s_library);
    s_library = nullptr;
}

void EndFontLookup() {
    // This checks that the library loaded before calling FcFini through its pointer; if nothing
    // was loaded yet, this call triggers the load.
    if (LoadFontLibraries()) g_fontLibrary.FcFini();
}
