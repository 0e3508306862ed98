// The font list, the eight text-style slots and glyph drawing. A character is rendered in black
// on white into a square one-bit bitmap (four times the cell size for antialiased text), then
// written into a picture: antialiased pixels take their alpha from 4 x 4 ink samples, and every
// row of the cell gets a colour graded from a top colour to a bottom colour.
#pragma once

#include <cstdint>
#include <string>

struct TreeNode;

constexpr int FONT_SLOTS = 8;
constexpr int MAX_GLYPH_WIDTH = 256;
constexpr uint32_t NO_COLOUR = 0xFFFFFFFFu;  // a bottom colour of -1: the top colour

// Per slot (start-up defaults in brackets): font index [the first default face found; read and
// set through the functions below], glyphs blended over the picture (1) or replacing their cell
// [0], draw mode (1 antialiased [1], else aliased), cell width and height [20, 20], bold [0], top
// and bottom colour [0xFFFFFF].
extern int g_currentFontSlot;  // the slot the functions below use; 0 outside a style command
extern uint8_t g_slotBlendOver[FONT_SLOTS];
extern uint8_t g_slotDrawMode[FONT_SLOTS];
extern int32_t g_slotCharWidth[FONT_SLOTS];
extern int32_t g_slotCharHeight[FONT_SLOTS];
extern int32_t g_slotBold[FONT_SLOTS];
extern uint32_t g_slotTopColour[FONT_SLOTS];
extern uint32_t g_slotBottomColour[FONT_SLOTS];

// For one byte of a glyph row: (4 - ones in the high nibble) * 256 + (4 - ones in the low
// nibble), the ink samples of the two output pixels the byte covers.
extern uint16_t g_inkCount[256];
// Alpha of n ink samples out of 16: 16n, and 255 for all 16.
extern uint8_t g_coverageAlpha[32];
// Side of the square glyph bitmap for a cell width w (0..256): 32 * (w / 8) + 64.
extern int32_t g_glyphBitmapSize[MAX_GLYPH_WIDTH + 1];

// The "fonts" module's start: the glyph tables and the slot defaults above; the current slot is
// 0. The font list itself is built when a function below first needs it: first the engine's face
// names ("ＭＳ ゴシック", "ＭＳ Ｐゴシック", "ＭＳ 明朝", ...) for which an installed Japanese face
// exists, then every installed family; every slot then gets its default face, and when no
// Japanese face is installed that is said once a process on standard error and in the log.
// Always 0.
int BuildFontList();
void ShutdownFonts();

void SelectFontSlot(int slot);
// The current slot's font = entry i; 0 (nothing changed) when i is not in the list, else 1.
int SetSlotFont(int64_t i);
// The current slot's font = the first entry named exactly `name` (Shift-JIS); 1, or 0 when absent.
int SelectFontByName(const char* name);
int GetFontCount();
const char* GetFontName(int i);      // Shift-JIS; "" outside the list
uint8_t GetFontNonJapanese(int i);  // 0 for a Japanese face
uint8_t GetFontPitch(int i);        // 1 proportional, 0 fixed, 255 outside the list
int GetSlotFontIndex();
const char* GetSlotFontName();
uint8_t GetSlotFontPitch();

// Renders the character at `text` (one or two Shift-JIS bytes) at cell width `width` in the
// current slot's font and measures it: proportional faces by their ink plus 4 pixels (a space
// gives 4), fixed-pitch faces half the width for a single-byte and the width for a double-byte
// character. Rendered bitmaps are cached. A width outside 1..256 renders nothing and measures
// 0 x 0. Returns the bitmap (side g_glyphBitmapSize[width]), valid until the next render.
const uint8_t* RenderGlyph(const char* text, int width, int bold, int drawMode, int* advance, int* height);

// How a character is drawn.
struct GlyphStyle {
    uint32_t topColour;     // 0xRRGGBB of the top row of the cell
    uint32_t bottomColour;  // of the bottom row; NO_COLOUR: the top colour
    int32_t width, height;  // the cell
    int32_t bold;
    int32_t drawMode;   // 1 antialiased, else aliased
    int32_t blendOver;  // 1 blend over the picture, else replace the cell
};

// A picture of B, G, R, A pixels, rows top-down, stride 4 * width.
struct GlyphCanvas {
    uint8_t* pixels;
    int32_t width, height;
};

// Writes the glyph that RenderGlyph left in `bitmap` into the cell at (x, y) of the canvas;
// false (nothing written) unless the whole cell lies inside it.
bool BlitGlyphAntialiased(const uint8_t* bitmap, const GlyphStyle& style, const GlyphCanvas& canvas, int64_t x, int64_t y);
bool BlitGlyphAliased(const uint8_t* bitmap, const GlyphStyle& style, const GlyphCanvas& canvas, int64_t x, int64_t y);

// Renders and writes one character into the canvas: once at (x, y) when thicken is 0, else nine
// times around it at distance `thicken`. Returns the advance. A cell narrower than 1, wider than
// 256 or with 100 * height < width draws nothing and advances 0; `drawn` (when given) is called
// after each copy that was written.
int DrawGlyphOnCanvas(const char* text, const GlyphStyle& style, int thicken, int x, int y, const GlyphCanvas& canvas,
                      void (*drawn)(void* context) = nullptr, void* context = nullptr);

// DrawGlyphOnCanvas into a layer's picture: the layer's per-pixel-alpha flag is set, drawn or not,
// and every copy written marks it dirty. A null node or a layer without pixels draws nothing.
int DrawGlyph(const char* text, const GlyphStyle& style, int thicken, int x, int y, TreeNode* node);
// Gives the layer operation command its font-slot selection and its glyph drawing (the current
// slot's style); run after the layers module started.
void ConnectGlyphsToLayers();
