// The installed fonts, found through fontconfig, and glyphs rendered with FreeType. This is the
// only code that talks to those libraries; the font list and the glyph drawing of the engine are
// built on it (text/fonts.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// One installed font family under one of its names (UTF-8), with the face that renders it.
struct InstalledFamily {
    std::string name;
    bool japanese;    // the family covers Japanese
    bool fixedPitch;  // monospaced, or dual-width (half-width ASCII beside full-width kana and kanji)
    std::string file;
    int faceIndex;
};

// Every family name of every installed font, sorted by name, each name once; the face kept for a
// name is its regular style where there is one.
std::vector<InstalledFamily> ListInstalledFamilies();

// The face fontconfig chooses for `families` (comma-separated fontconfig family names, the first
// preferred) when that face covers Japanese; false when no installed face does.
bool MatchJapaneseFace(const char* families, std::string* file, int* faceIndex);

// Renders the character `codePoint` of the face at (file, faceIndex) in one bit per pixel into
// `bitmap` (side x side pixels, side / 8 bytes a row, most significant bit leftmost), as a
// character cell of `cellHeight` pixels (ascent plus descent) would be drawn with its top-left
// corner at (0, 0). Ink clears bits; the rest of the bitmap is left as it stands. `bold`
// emboldens the outline. -1 when the face cannot be opened (a character the face lacks draws
// nothing and is no failure).
int RenderFaceGlyph(const std::string& file, int faceIndex, uint32_t codePoint, int cellHeight, bool bold,
                    uint8_t* bitmap, int side);

// Releases fontconfig's configuration once the lookups are done (the next lookup loads it again):
// fontconfig keeps memory it never frees otherwise.
void EndFontLookup();

// Closes every face that rendering opened.
void CloseFontFaces();
