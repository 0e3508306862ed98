/*
 * Keeps the engine's font list, the per-slot text settings, a cache of rendered glyphs, and the
 * code that blits glyphs onto layer pixels. Fonts() builds the list on first use. It puts the
 * engine's Japanese face names first, wherever a Japanese face stands in for them, followed by
 * every installed family, with all names in Shift-JIS. The setters and getters act on the slot in
 * g_currentFontSlot. RenderGlyph turns one Shift-JIS character into a cached one-bit bitmap,
 * rendered four times larger in draw mode 1. The blitters then scale that bitmap into a
 * style.width x style.height cell, either averaging 4x4 blocks into alpha or copying one bit per
 * pixel. BuildFontList must run before drawing, since it fills the lookup tables and resets the
 * slots.
 */
#include "text/fonts.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/sjis.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "layers/layer_operate.h"
#include "platform/platform.h"
#include "text/font_faces.h"
#include "text/font_library.h"

int g_currentFontSlot = 0;
uint8_t g_slotBlendOver[FONT_SLOTS];
uint8_t g_slotDrawMode[FONT_SLOTS];
int32_t g_slotCharWidth[FONT_SLOTS];
int32_t g_slotCharHeight[FONT_SLOTS];
int32_t g_slotBold[FONT_SLOTS];
uint32_t g_slotTopColour[FONT_SLOTS];
uint32_t g_slotBottomColour[FONT_SLOTS];

uint16_t g_inkCount[256];
uint8_t g_coverageAlpha[32];
int32_t g_glyphBitmapSize[MAX_GLYPH_WIDTH + 1];

namespace {

struct FontEntry {
    std::string name;  // Shift-JIS
    uint8_t nonJapanese;
    uint8_t pitch;  // 1 proportional, 0 fixed
    std::string file;
    int faceIndex;
};

// The face names scripts of the engine use, each with the installed family that stands in for it
// (fontconfig takes another Japanese face when that one is missing) and its pitch.
struct FaceAlias {
    const char* name;  // UTF-8
    const char* family;
    uint8_t pitch;
};
// Several names share one family (IPAGothic serves three), and BuildList matches each family only
// once.
constexpr FaceAlias FACE_ALIASES[] = {
    {"ＭＳ ゴシック", "IPAGothic", 0},  {"ＭＳ Ｐゴシック", "IPAPGothic", 1},   {"ＭＳ 明朝", "IPAMincho", 0},
    {"ＭＳ Ｐ明朝", "IPAPMincho", 1},    {"ＭＳ ＵＩ Gothic", "IPAPGothic", 1}, {"標準ゴシック", "IPAGothic", 0},
    {"標準明朝", "IPAMincho", 0},
};
// The default face of every slot: the first of these in the list.
constexpr const char* DEFAULT_FACES[] = {"ＭＳ ゴシック", "標準ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", "標準明朝"};

// The font list is built when it is first needed (a font is chosen or asked about, or a glyph
// drawn), not at start-up: fontconfig's configuration costs more than the rest of the start of a
// game that shows no text. The slots' font indices are read only through SlotFontIndex, so none is
// seen before the list has given it its default.
std::vector<FontEntry> s_fonts;
// Set before BuildList runs and cleared by ShutdownFonts, so the list is built at most once
// between shutdowns.
bool s_listBuilt = false;
int32_t s_slotFontIndex[FONT_SLOTS];

// Rendered glyphs by font, cell width, draw mode, boldness and character. The cache is emptied
// when it grows past its byte limit.
struct CachedGlyph {
    std::vector<uint8_t> bits;
    int advance, height;
};
// Only bitmap bytes are counted toward this limit, not the map's own overhead.
constexpr size_t GLYPH_CACHE_BYTES = size_t{32} << 20;
std::unordered_map<uint64_t, CachedGlyph> s_glyphCache;
size_t s_glyphCacheBytes = 0;

// ShutdownFonts leaves this flag alone, so a rebuilt list never warns a second time.
bool s_warnedNoJapaneseFace = false;  // once per process

void BuildTables() {
    for (int b = 0; b < 256; ++b) {
        // The high byte counts the ink (zero) bits of the high nibble and the low byte those of
        // the low nibble; for example, 0x0F gives 4 * 256 + 0 = 1024. Summing four rows keeps the
        // halves apart, since each half reaches at most 16.
        g_inkCount[b] = static_cast<uint16_t>((4 - std::popcount(static_cast<unsigned>(b >> 4))) * 256 +
                                              (4 - std::popcount(static_cast<unsigned>(b & 15))));
    }
    // The index is the number of ink pixels in a 4x4 block. A full block of 16 gives 255, because
    // 16 * 16 would not fit in a byte.
    for (int n = 0; n < 32; ++n) g_coverageAlpha[n] = static_cast<uint8_t>(n < 16 ? 16 * n : 255);
    // The bitmap side is a multiple of 32, so every row is a whole number of bytes. For width 20
    // the side is 128, which makes 16 bytes a row and 2048 bytes in all, with room for the
    // 80-pixel cell of draw mode 1.
    for (int w = 0; w <= MAX_GLYPH_WIDTH; ++w) g_glyphBitmapSize[w] = 32 * (w / 8) + 64;
}

// A slot starts antialiased (draw mode 1), with a 20 x 20 cell, white at top and bottom, not bold,
// and replacing pixels instead of blending over them.
void SetSlotDefaults(int slot) {
    g_slotBlendOver[slot] = 0;
    g_slotDrawMode[slot] = 1;
    g_slotCharWidth[slot] = 20;
    g_slotCharHeight[slot] = 20;
    g_slotBold[slot] = 0;
    g_slotTopColour[slot] = 0xFFFFFF;
    g_slotBottomColour[slot] = 0xFFFFFF;
}

// Advance and height of a glyph by the pitch of its font.
void MeasureGlyph(const std::vector<uint8_t>& bits, int side, uint8_t pitch, int width, int factor, bool doubleByte,
                  int* advance, int* height) {
    // Fixed pitch gives the full width to a double-byte character and half to a single-byte one,
    // with the height equal to the width; at width 20 that is 20 or 10.
    if (pitch == 0) {
        *advance = doubleByte ? width : width / 2;
        *height = width;
        return;
    }
    // Any other pitch, such as the 255 that GetFontPitch gives for a missing font, falls back to
    // min(width, 4).
    if (pitch != 1) {
        *advance = *height = std::min(width, 4);
        return;
    }
    // For proportional pitch, each row is scanned from its rightmost byte for the last ink pixel.
    // inkHeight runs from the first row with ink down to the bottom of the bitmap. Both are
    // divided by factor to undo the larger render, padded by 4 and capped at width.
    const int rowBytes = side / 8;
    int right = 0, inkHeight = 0;
    for (int r = 0; r < side; ++r) {
        const uint8_t* row = bits.data() + static_cast<size_t>(r) * rowBytes;
        for (int j = rowBytes - 1; j >= 0; --j) {
            if (row[j] == 0xFF) continue;
            if (inkHeight == 0) inkHeight = side - r;
            // The rightmost ink (0) bit of the byte.
            right = std::max(right, j * 8 + 7 - std::countr_one(static_cast<unsigned>(row[j])));
            break;
        }
    }
    *advance = std::min(width, right / factor + 4);
    *height = std::min(width, inkHeight / factor + 4);
}

// Colour of row r of an h-row cell graded from top to bottom, as 0xRRGGBB.
uint32_t RowColour(const GlyphStyle& style, int r) {
    const uint32_t top = style.topColour;
    // Linear interpolation per channel runs from top at row 0 to bottom at row h-1. For top
    // 0x000000, bottom 0x0000FF and h 5, row 2 gets 0x00007F. A bottom of NO_COLOUR keeps the cell
    // a single colour.
    const uint32_t bottom = style.bottomColour == NO_COLOUR ? top : style.bottomColour;
    if (style.height < 2) return top & 0xFFFFFF;
    uint32_t colour = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int t = static_cast<int>((top >> shift) & 0xFF);
        const int b = static_cast<int>((bottom >> shift) & 0xFF);
        colour |= static_cast<uint32_t>((t + (b - t) * r / (style.height - 1)) & 0xFF) << shift;
    }
    return colour;
}

bool CellInside(const GlyphStyle& style, const GlyphCanvas& canvas, int64_t x, int64_t y) {
    // The whole cell must lie on the canvas, otherwise nothing is drawn. The 64-bit coordinates
    // keep x + width from overflowing.
    return canvas.pixels && x >= 0 && y >= 0 && x + style.width - 1 < canvas.width && y + style.height - 1 < canvas.height;
}

uint32_t* PixelAt(const GlyphCanvas& canvas, int64_t x, int64_t y) {
    // Pixels are 32-bit and rows are width pixels apart.
    return reinterpret_cast<uint32_t*>(canvas.pixels) + static_cast<size_t>(y) * static_cast<size_t>(canvas.width) +
           static_cast<size_t>(x);
}

// One pixel of antialiased text over the picture: alpha a of the glyph over alpha d of the pixel.
uint32_t BlendOver(uint32_t pixel, uint32_t colour, int a) {
    const int d = static_cast<int>(pixel >> 24);
    // The alpha becomes d + a - d(a+1)/256, and the colour moves toward the glyph by
    // (a+1)/(mixed+1). Over a transparent pixel with a = 128, mixed is 128 and the colour is the
    // glyph's. Over an opaque one, mixed is 255 and the colour moves about halfway.
    const int mixed = (d + a - ((d * (a + 1)) >> 8)) & 0xFF;
    uint32_t out = static_cast<uint32_t>(mixed) << 24;
    for (int shift = 0; shift <= 16; shift += 8) {
        const int c = static_cast<int>((pixel >> shift) & 0xFF);
        const int s = static_cast<int>((colour >> shift) & 0xFF);
        out |= static_cast<uint32_t>((c + (s - c) * (a + 1) / (mixed + 1)) & 0xFF) << shift;
    }
    return out;
}

bool CellDrawable(const GlyphStyle& style) {
    // Requiring height * 100 >= width keeps the ratio h*100/w at 1 or more, so the blitters never
    // divide by zero.
    return style.width >= 1 && style.width <= MAX_GLYPH_WIDTH && int64_t{style.height} * 100 >= style.width;
}

// Builds the font list: the engine's face names that an installed Japanese face stands in for,
// then every installed family; gives every slot its default face.
void BuildList() {
    bool japanese = false;
    // Several names stand for one family: each family is matched once (a match costs fontconfig
    // a substitution pass over its whole configuration).
    std::map<std::string_view, std::optional<std::pair<std::string, int>>> matched;
    for (const FaceAlias& alias : FACE_ALIASES) {
        auto [at, added] = matched.try_emplace(alias.family);
        std::string file;
        int faceIndex = 0;
        // Only the first alias of a family runs the match; later aliases reuse its result or are
        // skipped.
        if (added && MatchJapaneseFace(alias.family, &file, &faceIndex)) at->second.emplace(std::move(file), faceIndex);
        if (!at->second) continue;
        // These entries count as Japanese, since the match was checked for Japanese coverage.
        s_fonts.push_back({Utf8ToCp932(alias.name), 0, alias.pitch, at->second->first, at->second->second});
        japanese = true;
    }
    for (InstalledFamily& family : ListInstalledFamilies()) {
        // Installed names follow the aliases, so SelectFontByName finds an alias before an
        // installed family of the same name. Dual-width faces count as fixed pitch (0).
        s_fonts.push_back({Utf8ToCp932(family.name), static_cast<uint8_t>(family.japanese ? 0 : 1),
                           static_cast<uint8_t>(family.fixedPitch ? 0 : 1), std::move(family.file),
                           family.faceIndex});
    }
    // Both fontconfig lookups are done by this point, so its configuration is released.
    EndFontLookup();
    int defaultFont = 0;
    for (const char* face : DEFAULT_FACES) {
        const std::string name = Utf8ToCp932(face);
        auto found = std::find_if(s_fonts.begin(), s_fonts.end(), [&](const FontEntry& f) { return f.name == name; });
        if (found != s_fonts.end()) {
            defaultFont = static_cast<int>(found - s_fonts.begin());
            break;
        }
    }
    // With an empty list this is index 0, which Font() rejects, so slot queries give their
    // fallbacks.
    for (int32_t& index : s_slotFontIndex) index = defaultFont;
    // LoadFontLibraries returns the cached result of the first load.
    if (!LoadFontLibraries() && !s_warnedNoJapaneseFace) {
        // Without the font libraries no face is known: the library, not the fonts, is missing.
        s_warnedNoJapaneseFace = true;
        const char* library = UnusableFontLibrary() ? UnusableFontLibrary() : "FreeType or fontconfig";
        std::fprintf(stderr,
                     "tavren: %s cannot be loaded: no text is drawn. Install libfreetype6 and libfontconfig1.\n",
                     library);
        WriteInfoLog(nullptr, "%s cannot be loaded: no text is drawn.", library);
    } else if (!japanese && !s_warnedNoJapaneseFace) {
        s_warnedNoJapaneseFace = true;
        // The list holds Shift-JIS names, so the name is converted to UTF-8 for standard error.
        // The info log receives the Shift-JIS bytes unchanged.
        const char* fallback = s_fonts.empty() ? "(none)" : s_fonts[0].name.c_str();
        std::fprintf(stderr,
                     "tavren: no Japanese font is installed; text is drawn with \"%s\" and Japanese characters "
                     "stay blank. Install fonts-ipafont-gothic and fonts-ipafont-mincho.\n",
                     Cp932ToUtf8(fallback).c_str());
        WriteInfoLog(nullptr, "No Japanese font is installed: text is drawn with \"%s\".", fallback);
    }
}

const std::vector<FontEntry>& Fonts() {
    if (!s_listBuilt) {
        s_listBuilt = true;
        BuildList();
    }
    return s_fonts;
}

int32_t& SlotFontIndex(int slot) {
    // Building the list first means a slot's index is never read before BuildList has written its
    // default.
    Fonts();
    return s_slotFontIndex[slot];
}

const FontEntry* Font(int64_t i) {
    const std::vector<FontEntry>& fonts = Fonts();
    // Out-of-range and negative indices give null. The 64-bit parameter keeps large script values
    // from wrapping into range.
    return i >= 0 && i < static_cast<int64_t>(fonts.size()) ? &fonts[static_cast<size_t>(i)] : nullptr;
}

}  // namespace

// This does not build the list. It drops any previous list, cache and faces, fills the lookup
// tables and resets every slot, and the list is built again on next use.
int BuildFontList() {
    ShutdownFonts();
    BuildTables();
    for (int slot = 0; slot < FONT_SLOTS; ++slot) SetSlotDefaults(slot);
    return 0;
}

void ShutdownFonts() {
    s_fonts.clear();
    s_listBuilt = false;
    // The cache holds copied bitmaps and no face pointers, so it can be cleared in any order
    // relative to closing the faces.
    s_glyphCache.clear();
    s_glyphCacheBytes = 0;
    CloseFontFaces();
    g_currentFontSlot = 0;
}

void SelectFontSlot(int slot) { g_currentFontSlot = slot; }

int SetSlotFont(int64_t i) {
    // An index that names no entry returns 0 and leaves the slot as it was.
    if (!Font(i)) return 0;
    SlotFontIndex(g_currentFontSlot) = static_cast<int32_t>(i);
    return 1;
}

int SelectFontByName(const char* name) {
    const std::vector<FontEntry>& fonts = Fonts();
    for (size_t i = 0; i < fonts.size(); ++i) {
        // An exact match on Shift-JIS bytes is required, and the first match wins.
        if (fonts[i].name == name) {
            SlotFontIndex(g_currentFontSlot) = static_cast<int32_t>(i);
            return 1;
        }
    }
    return 0;
}

int GetFontCount() { return static_cast<int>(Fonts().size()); }
const char* GetFontName(int i) { return Font(i) ? Font(i)->name.c_str() : ""; }
uint8_t GetFontNonJapanese(int i) { return Font(i) ? Font(i)->nonJapanese : 1; }
// The 255 fallback sends MeasureGlyph down its 4-pixel branch.
uint8_t GetFontPitch(int i) { return Font(i) ? Font(i)->pitch : 255; }
int GetSlotFontIndex() { return SlotFontIndex(g_currentFontSlot); }
const char* GetSlotFontName() { return GetFontName(GetSlotFontIndex()); }
uint8_t GetSlotFontPitch() { return GetFontPitch(GetSlotFontIndex()); }

const uint8_t* RenderGlyph(const char* text, int width, int bold, int drawMode, int* advance, int* height) {
    *advance = *height = 0;
    // A width outside 1..MAX_GLYPH_WIDTH returns null with a zero advance and height.
    if (width < 1 || width > MAX_GLYPH_WIDTH) return nullptr;
    const int fontIndex = GetSlotFontIndex();
    // A lead byte means the character is two bytes long, so text must also hold the trail byte.
    const bool doubleByte = IsSjisLead(static_cast<uint8_t>(text[0]));
    const uint32_t code = doubleByte ? static_cast<uint8_t>(text[0]) << 8 | static_cast<uint8_t>(text[1])
                                     : static_cast<uint8_t>(text[0]);
    // The key packs the font index into bits 32-63, the width from bit 20, whether drawMode is 1
    // in bit 19, bold in bit 18 and the code in the low 16 bits. Only mode 1 changes the render,
    // so all other modes share one entry.
    const uint64_t key = static_cast<uint64_t>(static_cast<uint32_t>(fontIndex)) << 32 |
                         static_cast<uint64_t>(width) << 20 | uint64_t{drawMode == 1} << 19 | uint64_t{bold != 0} << 18 |
                         code;
    auto found = s_glyphCache.find(key);
    if (found == s_glyphCache.end()) {
        const int side = g_glyphBitmapSize[width];
        const int factor = drawMode == 1 ? 4 : 1;
        // All bits set means blank, since ink clears bits. In mode 1 the character is rendered as
        // a cell four times the width so it can be averaged down; width 20 gives side 128 and an
        // 80-pixel cell.
        CachedGlyph glyph{std::vector<uint8_t>(static_cast<size_t>(side) * side / 8, 0xFF), 0, 0};
        if (const FontEntry* font = Font(fontIndex)) {
            const uint32_t codePoint = Cp932CharToCodePoint(std::string_view(text, doubleByte ? 2 : 1));
            // A code point of 0 is not rendered. Only a face that cannot be opened is reported,
            // and the blank glyph is still cached, so each key reports once.
            if (codePoint != 0 &&
                RenderFaceGlyph(font->file, font->faceIndex, codePoint, width * factor, bold != 0, glyph.bits.data(),
                                side) != 0) {
                ReportError(ERR_FONT_CREATE, 1);
            }
        }
        MeasureGlyph(glyph.bits, side, GetFontPitch(fontIndex), width, factor, doubleByte, &glyph.advance,
                     &glyph.height);
        // When the limit would be passed, the whole cache is dropped rather than single entries,
        // which leaves any bitmap pointer returned earlier dangling. Map rehashing alone does not
        // move the stored vectors.
        if (s_glyphCacheBytes + glyph.bits.size() > GLYPH_CACHE_BYTES) {
            s_glyphCache.clear();
            s_glyphCacheBytes = 0;
        }
        s_glyphCacheBytes += glyph.bits.size();
        found = s_glyphCache.emplace(key, std::move(glyph)).first;
    }
    *advance = found->second.advance;
    *height = found->second.height;
    return found->second.bits.data();
}

bool BlitGlyphAntialiased(const uint8_t* bitmap, const GlyphStyle& style, const GlyphCanvas& canvas, int64_t x, int64_t y) {
    if (!CellInside(style, canvas, x, y)) return false;
    const int w = style.width, h = style.height;
    const int side = g_glyphBitmapSize[w];
    const int rowBytes = side / 8;
    // The bitmap was drawn as a cell 4w tall. Row r reads the four source rows from g = 4rw/h, so
    // a 20 x 20 cell reads from rows 0, 4, 8 and so on. Each byte holds two output pixels, one per
    // 4-pixel nibble.
    const int ratio = h * 100 / w;
    for (int r = 0; r < h; ++r) {
        const int g = r * 400 / ratio;
        // A row whose block would start at 4h or later, or run past the bitmap, is left untouched.
        if (g >= 4 * h || g + 3 >= side) continue;
        const uint32_t colour = RowColour(style, r);
        const uint8_t* rows = bitmap + static_cast<size_t>(g) * rowBytes;
        uint32_t* out = PixelAt(canvas, x, y + r);
        for (int j = 0; j < (w + 1) / 2; ++j) {
            const int sum = g_inkCount[rows[j]] + g_inkCount[rows[j + rowBytes]] + g_inkCount[rows[j + 2 * rowBytes]] +
                            g_inkCount[rows[j + 3 * rowBytes]];
            // sum >> 8 is the left pixel's ink count and sum & 0xFF the right one's. Four rows of
            // 0x0F give 4096, so the left pixel gets alpha 255 and the right gets 0.
            const int alphas[2] = {g_coverageAlpha[sum >> 8], g_coverageAlpha[sum & 0xFF]};
            for (int k = 0; k < 2 && 2 * j + k < w; ++k) {
                uint32_t& pixel = out[2 * j + k];
                // Without blend-over the pixel is replaced, so blank parts of the cell become
                // fully transparent pixels of the row colour.
                pixel = style.blendOver == 1 ? BlendOver(pixel, colour, alphas[k])
                                             : static_cast<uint32_t>(alphas[k]) << 24 | colour;
            }
        }
    }
    return true;
}

bool BlitGlyphAliased(const uint8_t* bitmap, const GlyphStyle& style, const GlyphCanvas& canvas, int64_t x, int64_t y) {
    if (!CellInside(style, canvas, x, y)) return false;
    const int w = style.width, h = style.height;
    const int rowBytes = g_glyphBitmapSize[w] / 8;
    // The one-bit bitmap was drawn with a cell of w rows. Row r reads source row r*w/h, so a 20 x
    // 40 cell shows each source row twice.
    const int ratio = h * 100 / w;
    for (int r = 0; r < h; ++r) {
        const int g = r * 100 / ratio;
        if (g >= h) continue;
        const uint32_t colour = RowColour(style, r);
        const uint8_t* row = bitmap + static_cast<size_t>(g) * rowBytes;
        uint32_t* out = PixelAt(canvas, x, y + r);
        for (int i = 0; i < w; ++i) {
            if (!(row[i >> 3] & (0x80 >> (i & 7)))) {
                out[i] = 0xFF000000u | colour;
            } else if (style.blendOver != 1) {
                out[i] = 0xFF000000u;
            }
        }
    }
    return true;
}

int DrawGlyphOnCanvas(const char* text, const GlyphStyle& style, int thicken, int x, int y, const GlyphCanvas& canvas,
                      void (*drawn)(void* context), void* context) {
    // An undrawable style returns 0. Otherwise the advance is returned even when no copy fits on
    // the canvas.
    if (!CellDrawable(style)) return 0;
    int advance = 0, height = 0;
    const uint8_t* bitmap = RenderGlyph(text, style.width, style.bold, style.drawMode, &advance, &height);
    auto blit = style.drawMode == 1 ? BlitGlyphAntialiased : BlitGlyphAliased;
    // A nonzero thicken draws nine copies over a 3x3 grid at offsets of -t, 0 and +t on each axis.
    // For n = 0, 4 and 8 the offsets are (t, -t), (0, 0) and (-t, t).
    const int steps = thicken == 0 ? 1 : 9;
    for (int n = 0; n < steps; ++n) {
        // 64-bit: a thickening near the ends of int puts copies outside every canvas, not past int.
        const int64_t dx = int64_t{1 - n / 3} * thicken;
        const int64_t dy = int64_t{n % 3 - 1} * thicken;
        // The callback runs once for each copy actually drawn.
        if (blit(bitmap, style, canvas, x + dx, y + dy) && drawn) drawn(context);
    }
    return advance;
}

int DrawGlyph(const char* text, const GlyphStyle& style, int thicken, int x, int y, TreeNode* node) {
    LayerObject* layer = LayerOf(node);
    if (!layer) return 0;
    // The layer is marked as carrying alpha because both blitters write the alpha byte.
    layer->hasAlpha = 1;
    const GlyphCanvas canvas{layer->pixels, layer->width, layer->height};
    return DrawGlyphOnCanvas(text, style, thicken, x, y, canvas,
                             [](void* context) { InvalidateToRoot(static_cast<TreeNode*>(context)); }, node);
}

static GlyphStyle CurrentSlotStyle() {
    const int s = g_currentFontSlot;
    // The order follows GlyphStyle's fields: top and bottom colour, width, height, bold, draw mode
    // and blend-over.
    return {g_slotTopColour[s], g_slotBottomColour[s], g_slotCharWidth[s], g_slotCharHeight[s],
            g_slotBold[s],      g_slotDrawMode[s],     g_slotBlendOver[s]};
}

void ConnectGlyphsToLayers() {
    g_layerOperations.selectFontSlot = SelectFontSlot;
    // The slot's settings are read at each call, so a change of slot takes effect on the next
    // glyph.
    g_layerOperations.drawGlyph = [](const char* character, int32_t thicken, int32_t x, int32_t y, TreeNode* layer) {
        return DrawGlyph(character, CurrentSlotStyle(), thicken, x, y, layer);
    };
}
