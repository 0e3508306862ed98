// Typing a 400-character Japanese page: glyph lookup, antialiasing and the blits into a picture,
// per character, beside FreeType's own rendering of the same glyphs at the same size (one bit per
// pixel, four times the cell height, as the antialiasing samples them). The engine's glyph cache
// renders each character once; FreeType renders every glyph every time.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>
#include <vector>

#include "core/sjis.h"
#include "platform/platform.h"
#include "text/font_faces.h"
#include "text/fonts.h"

namespace {

constexpr int CELL = 20;
constexpr int PAGE_WIDTH = 40 * CELL, PAGE_HEIGHT = 10 * CELL;

// 100 characters, four times over.
const char* const PARAGRAPH =
    "吾輩は猫である。名前はまだ無い。どこで生れたかとんと見当がつかぬ。何でも薄暗いじめじめした所で"
    "ニャーニャー泣いていた事だけは記憶している。吾輩はここで始めて人間というものを見た。しかもあとで";

struct Page {
    std::vector<std::string> characters;  // Shift-JIS, one each
    std::vector<uint32_t> codePoints;
};

const Page& JapanesePage() {
    static const Page page = [] {
        Page p;
        const std::string text = Utf8ToCp932(PARAGRAPH);
        for (int round = 0; round < 4; ++round) {
            for (size_t at = 0; at < text.size();) {
                const size_t size = SjisCharSize(text.data(), at, text.size());
                p.characters.push_back(text.substr(at, size));
                p.codePoints.push_back(Cp932CharToCodePoint(p.characters.back()));
                at += size;
            }
        }
        return p;
    }();
    return page;
}

void StartFonts() {
    static bool done = [] { return BuildFontList() == 0; }();
    (void)done;
}

void BM_TypeJapanesePage(benchmark::State& state) {
    StartFonts();
    const Page& page = JapanesePage();
    std::vector<uint32_t> pixels(static_cast<size_t>(PAGE_WIDTH) * PAGE_HEIGHT);
    const GlyphCanvas canvas{reinterpret_cast<uint8_t*>(pixels.data()), PAGE_WIDTH, PAGE_HEIGHT};
    const GlyphStyle style{0xFFFFFF, 0x8080FF, CELL, CELL, 0, 1, static_cast<int32_t>(state.range(0))};
    for (auto _ : state) {
        int x = 0, y = 0;
        for (const std::string& c : page.characters) {
            if (x + CELL > PAGE_WIDTH) x = 0, y += CELL;
            x += DrawGlyphOnCanvas(c.c_str(), style, 0, x, y, canvas);
        }
        benchmark::DoNotOptimize(pixels.data());
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.characters.size()));
}
BENCHMARK(BM_TypeJapanesePage)->ArgName("blendOver")->Arg(0)->Arg(1);

void BM_FreeTypeRenderSameGlyphs(benchmark::State& state) {
    const Page& page = JapanesePage();
    std::string file;
    int faceIndex = 0;
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    const bool found = MatchJapaneseFace("IPAGothic", &file, &faceIndex);
    EndFontLookup();
    if (!found || FT_Init_FreeType(&library) != 0 ||
        FT_New_Face(library, file.c_str(), faceIndex, &face) != 0) {
        state.SkipWithError("no Japanese face");
        return;
    }
    FT_Size_RequestRec size{FT_SIZE_REQUEST_TYPE_CELL, 0, 4 * CELL * 64, 0, 0};
    FT_Request_Size(face, &size);
    for (auto _ : state) {
        for (uint32_t codePoint : page.codePoints) {
            FT_Load_Char(face, codePoint, FT_LOAD_RENDER | FT_LOAD_TARGET_MONO | FT_LOAD_NO_BITMAP);
            benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(page.codePoints.size()));
    FT_Done_Face(face);
    FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeRenderSameGlyphs);

}  // namespace
