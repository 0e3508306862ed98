// What the windows the engine draws itself share (the menus and the message boxes): a picture
// to draw into and present, and texts drawn with the engine's glyphs, their access key ("&"
// before it) underlined.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/window.h"
#include "text/fonts.h"

constexpr int MENU_TEXT_CELL = 14;  // glyph cell of the texts, in the menus as in the boxes

struct Picture {
    std::vector<uint8_t> bgra;
    int width, height;
    Picture(int w, int h) : bgra(static_cast<size_t>(w) * h * 4), width(w), height(h) {}
    GlyphCanvas Canvas() { return {bgra.data(), width, height}; }
    void Fill(const PlatformRect& r, uint32_t colour);
    void Set(int x, int y, uint32_t colour);
    void Present(int window) {
        PresentPixels(window, bgra.data(), width, height, {0, 0, width, height}, {0, 0, width, height});
    }
};

// The access key of a text ("&" before it), upper-cased; 0 for none.
int AccessKey(const std::string& text);
// Draws a text (Shift-JIS) with its access key underlined, or only measures it without a canvas;
// returns its width. A measure keeps each character's advance in `advances` when given, so a long
// menu is measured once per distinct character.
int DrawMenuText(const std::string& text, int x, int y, uint32_t colour, const GlyphCanvas* canvas,
                 std::unordered_map<uint16_t, int>* advances = nullptr);
