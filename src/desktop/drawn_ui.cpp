/*
 * Drawing helpers for the engine's own menus and boxes. Picture is a BGRA buffer with clipped
 * fills and pixel writes. The text routines step through Shift-JIS one character at a time, so a
 * trail byte equal to "&" is never read as a marker.
 */
#include "desktop/drawn_ui.h"

#include <algorithm>
#include <cctype>

#include "core/sjis.h"

void Picture::Fill(const PlatformRect& r, uint32_t colour) {
    // The rectangle is clipped to the picture; right and bottom are exclusive.
    for (int y = std::max(r.top, 0); y < std::min(r.bottom, height); ++y) {
        for (int x = std::max(r.left, 0); x < std::min(r.right, width); ++x) Set(x, y, colour);
    }
}

void Picture::Set(int x, int y, uint32_t colour) {
    if (x < 0 || y < 0 || x >= width || y >= height) return;
    uint8_t* p = &bgra[(static_cast<size_t>(y) * width + x) * 4];
    p[0] = colour & 0xFF;
    p[1] = (colour >> 8) & 0xFF;
    p[2] = (colour >> 16) & 0xFF;
    // Every written pixel is made opaque, whatever the colour's top byte holds.
    p[3] = 255;
}

int AccessKey(const std::string& text) {
    for (size_t i = 0; i < text.size(); i += SjisCharSize(text.data(), i, text.size())) {
        if (text[i] != '&' || i + 1 >= text.size()) continue;
        // "&&" is a literal ampersand and both bytes are passed over. For example, "Save && &Quit"
        // gives 'Q', and a final "&" gives 0.
        if (text[i + 1] == '&') {
            ++i;
            continue;
        }
        return std::toupper(static_cast<unsigned char>(text[i + 1]));
    }
    return 0;
}

int DrawMenuText(const std::string& text, int x, int y, uint32_t colour, const GlyphCanvas* canvas,
                 std::unordered_map<uint16_t, int>* advances) {
    const GlyphStyle style{colour, NO_COLOUR, MENU_TEXT_CELL, MENU_TEXT_CELL, 0, 1, 1};
    int pen = 0;
    bool underline = false;
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        // An "&" is not drawn: the next character is underlined, or for "&&" a single unmarked "&"
        // is drawn. A final "&" is drawn as itself.
        if (text[i] == '&' && i + 1 < n) {
            ++i;
            underline = text[i] != '&';
        }
        const size_t step = SjisCharSize(text.data(), i, n);
        char ch[3] = {text[i], step > 1 ? text[i + 1] : '\0', '\0'};
        int advance = 0;
        if (canvas) {
            advance = DrawGlyphOnCanvas(ch, style, 0, x + pen, y, *canvas);
            if (underline) {
                // The underline lies on the row just below the cell and is two pixels shorter than
                // the advance; pixels left of x 0, past the canvas width or below its height are
                // skipped.
                const int line = y + MENU_TEXT_CELL;
                for (int px = x + pen; px < x + pen + advance - 2 && px < canvas->width; ++px) {
                    if (px < 0 || line >= canvas->height) continue;
                    uint8_t* p = canvas->pixels + (static_cast<size_t>(line) * canvas->width + px) * 4;
                    p[0] = colour & 0xFF;
                    p[1] = (colour >> 8) & 0xFF;
                    p[2] = (colour >> 16) & 0xFF;
                    p[3] = 255;
                }
            }
        } else {
            // The cache key puts the lead byte high and the trail byte low, with 0 as the trail
            // for a single-byte character.
            const uint16_t key = static_cast<uint16_t>(static_cast<uint8_t>(ch[0]) << 8 | static_cast<uint8_t>(ch[1]));
            const auto found = advances ? advances->find(key) : std::unordered_map<uint16_t, int>::iterator{};
            if (advances && found != advances->end()) {
                advance = found->second;
            } else {
                int height = 0;
                RenderGlyph(ch, MENU_TEXT_CELL, 0, 1, &advance, &height);
                if (advances) advances->emplace(key, advance);
            }
        }
        underline = false;
        pen += advance;
        i += step;
    }
    return pen;
}
