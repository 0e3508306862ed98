#include "text/fonts.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "platform/host/loaded_library.h"
#include "support/engine_fixture.h"

namespace {

class FontsTest : public EngineTest {};

// A picture of w x h pixels, all `fill`.
struct Picture {
    Picture(int w, int h, uint32_t fill = 0) : pixels(static_cast<size_t>(w) * h, fill), width(w), height(h) {}
    GlyphCanvas Canvas() { return {reinterpret_cast<uint8_t*>(pixels.data()), width, height}; }
    uint32_t At(int x, int y) const { return pixels[static_cast<size_t>(y) * width + x]; }
    std::vector<uint32_t> pixels;
    int width, height;
};

// A glyph bitmap for cell width w: all background, with ink cleared bit by bit.
struct Bitmap {
    explicit Bitmap(int w) : side(g_glyphBitmapSize[w]), bits(static_cast<size_t>(side) * side / 8, 0xFF) {}
    void Ink(int x, int y) { bits[static_cast<size_t>(y) * (side / 8) + x / 8] &= static_cast<uint8_t>(~(0x80 >> (x % 8))); }
    void SetByte(int row, int j, uint8_t value) { bits[static_cast<size_t>(row) * (side / 8) + j] = value; }
    int side;
    std::vector<uint8_t> bits;
};

GlyphStyle Style(int w, int h, int drawMode, int blendOver, uint32_t top = 0xFFFFFF, uint32_t bottom = NO_COLOUR) {
    return {top, bottom, w, h, 0, drawMode, blendOver};
}

TEST_F(FontsTest, TablesFollowTheirDefinitions) {
    EXPECT_EQ(g_inkCount[0x00], 4 * 256 + 4);
    EXPECT_EQ(g_inkCount[0xFF], 0);
    EXPECT_EQ(g_inkCount[0x0F], 4 * 256);
    EXPECT_EQ(g_inkCount[0xA5], 2 * 256 + 2);
    EXPECT_EQ(g_inkCount[0x7E], 1 * 256 + 1);
    EXPECT_EQ(g_coverageAlpha[0], 0);
    EXPECT_EQ(g_coverageAlpha[15], 240);
    EXPECT_EQ(g_coverageAlpha[16], 255);
    EXPECT_EQ(g_coverageAlpha[31], 255);
    EXPECT_EQ(g_glyphBitmapSize[0], 64);
    EXPECT_EQ(g_glyphBitmapSize[7], 64);
    EXPECT_EQ(g_glyphBitmapSize[8], 96);
    EXPECT_EQ(g_glyphBitmapSize[20], 128);
    EXPECT_EQ(g_glyphBitmapSize[256], 1088);
}

TEST_F(FontsTest, EngineFaceNamesStandForInstalledJapaneseFaces) {
    const std::string gothic = Sjis("ＭＳ ゴシック");
    for (int slot = 0; slot < FONT_SLOTS; ++slot) {
        SelectFontSlot(slot);
        EXPECT_EQ(GetSlotFontName(), gothic) << slot;
        EXPECT_EQ(g_slotCharWidth[slot], 20);
        EXPECT_EQ(g_slotDrawMode[slot], 1);
        EXPECT_EQ(g_slotTopColour[slot], 0xFFFFFFu);
    }
    SelectFontSlot(0);
    EXPECT_EQ(GetSlotFontPitch(), 0);
    EXPECT_EQ(GetFontNonJapanese(GetSlotFontIndex()), 0);

    ASSERT_EQ(SelectFontByName(Sjis("ＭＳ Ｐゴシック").c_str()), 1);
    EXPECT_EQ(GetSlotFontPitch(), 1);
    EXPECT_EQ(SelectFontByName(Sjis("ｍｓ ゴシック").c_str()), 0);  // names compare exactly
    EXPECT_EQ(GetSlotFontName(), Sjis("ＭＳ Ｐゴシック"));

    // The installed families follow under their own names.
    ASSERT_EQ(SelectFontByName("DejaVu Sans"), 1);
    EXPECT_EQ(GetFontNonJapanese(GetSlotFontIndex()), 1);
    EXPECT_EQ(SelectFontByName(Sjis("IPAゴシック").c_str()), 1);
    EXPECT_EQ(GetFontNonJapanese(GetSlotFontIndex()), 0);

    EXPECT_EQ(SetSlotFont(GetFontCount()), 0);
    EXPECT_EQ(SetSlotFont(-1), 0);
    EXPECT_EQ(SetSlotFont(GetFontCount() - 1), 1);
    EXPECT_EQ(GetSlotFontIndex(), GetFontCount() - 1);
    EXPECT_STREQ(GetFontName(GetFontCount()), "");
}

// The font list is built by whichever font function first needs it: every slot then has its
// default face, the slot that call changed has its new one, and styles set before stay.
TEST_F(FontsTest, TheFirstFontCallBuildsTheListWithEverySlotsDefault) {
    const std::string gothic = Sjis("ＭＳ ゴシック");
    const std::string proportional = Sjis("ＭＳ Ｐゴシック");
    struct Case {
        const char* what;
        void (*first)();
        int changedSlot;  // -1: none
        std::string changedTo;
    };
    const Case cases[] = {
        {"SelectFontByName", [] { SelectFontByName(Sjis("ＭＳ Ｐゴシック").c_str()); }, 3, proportional},
        {"SetSlotFont", [] { SetSlotFont(1); }, 3, proportional},
        {"GetFontCount", [] { GetFontCount(); }, -1, ""},
        {"RenderGlyph", [] {
             int advance = 0, height = 0;
             RenderGlyph("A", 20, 0, 1, &advance, &height);
         }, -1, ""},
    };
    for (const Case& c : cases) {
        ResetEngineForTest();
        g_slotDrawMode[5] = 0;
        SelectFontSlot(c.changedSlot < 0 ? 0 : c.changedSlot);
        c.first();
        for (int slot = 0; slot < FONT_SLOTS; ++slot) {
            SelectFontSlot(slot);
            EXPECT_EQ(GetSlotFontName(), slot == c.changedSlot ? c.changedTo : gothic) << c.what << " slot " << slot;
        }
        EXPECT_EQ(g_slotDrawMode[5], 0) << c.what;
        SelectFontSlot(0);
    }
}

TEST_F(FontsTest, GlyphsAreMeasuredByThePitchOfTheirFont) {
    int advance = 0, height = 0;
    // Fixed pitch: half the cell for a single-byte character, the cell for a double-byte one.
    RenderGlyph("A", 20, 0, 1, &advance, &height);
    EXPECT_EQ(advance, 10);
    EXPECT_EQ(height, 20);
    RenderGlyph(" ", 20, 0, 1, &advance, &height);
    EXPECT_EQ(advance, 10);
    RenderGlyph(Sjis("あ").c_str(), 20, 0, 1, &advance, &height);
    EXPECT_EQ(advance, 20);

    // Proportional: the ink plus 4 pixels, a space 4.
    ASSERT_EQ(SelectFontByName(Sjis("ＭＳ Ｐゴシック").c_str()), 1);
    RenderGlyph(" ", 20, 0, 1, &advance, &height);
    EXPECT_EQ(advance, 4);
    EXPECT_EQ(height, 4);
    int narrow = 0, wide = 0;
    RenderGlyph("i", 20, 0, 1, &narrow, &height);
    RenderGlyph("W", 20, 0, 1, &wide, &height);
    EXPECT_GT(narrow, 4);
    EXPECT_LT(narrow, wide);
    EXPECT_LE(wide, 20);
    RenderGlyph("W", 20, 0, 0, &advance, &height);  // aliased: measured at the cell size
    EXPECT_NEAR(advance, wide, 2);

    // Widths without a bitmap measure nothing.
    EXPECT_EQ(RenderGlyph("A", 0, 0, 1, &advance, &height), nullptr);
    EXPECT_EQ(advance, 0);
    EXPECT_EQ(RenderGlyph("A", 257, 0, 1, &advance, &height), nullptr);
    EXPECT_EQ(height, 0);
}

TEST_F(FontsTest, RenderedGlyphsAreCachedAndBoldHasMoreInk) {
    int advance = 0, height = 0;
    const std::string a = Sjis("永");
    const uint8_t* first = RenderGlyph(a.c_str(), 20, 0, 1, &advance, &height);
    EXPECT_EQ(RenderGlyph(a.c_str(), 20, 0, 1, &advance, &height), first);
    const uint8_t* bold = RenderGlyph(a.c_str(), 20, 1, 1, &advance, &height);
    ASSERT_NE(bold, first);
    auto ink = [](const uint8_t* bits) {
        int n = 0;
        for (int i = 0; i < 128 * 128 / 8; ++i) n += 8 - __builtin_popcount(bits[i]);
        return n;
    };
    EXPECT_GT(ink(first), 200);
    EXPECT_GT(ink(bold), ink(first));
}

TEST_F(FontsTest, AntialiasedReplaceTakesAlphaFromInkAndGradesRows) {
    // Cell 2 x 2: output row 0 samples glyph rows 0..3, row 1 rows 4..7; one byte gives both pixels.
    Bitmap glyph(2);
    for (int row = 0; row < 4; ++row) glyph.SetByte(row, 0, 0x0F);  // left pixel: 16 ink samples
    for (int row = 4; row < 8; ++row) glyph.SetByte(row, 0, 0xAF);  // left pixel: 8 ink samples
    Picture picture(4, 3, 0x12345678);
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), Style(2, 2, 1, 0, 0xFF0000, 0x0000FF), picture.Canvas(), 1, 1));
    EXPECT_EQ(picture.At(1, 1), 0xFFFF0000u);
    EXPECT_EQ(picture.At(2, 1), 0x00FF0000u);  // transparent around the ink
    EXPECT_EQ(picture.At(1, 2), 0x800000FFu);
    EXPECT_EQ(picture.At(2, 2), 0x000000FFu);
    EXPECT_EQ(picture.At(0, 1), 0x12345678u);
    EXPECT_EQ(picture.At(3, 1), 0x12345678u);
    EXPECT_EQ(picture.At(1, 0), 0x12345678u);
}

TEST_F(FontsTest, AntialiasedBlendMixesWithThePicturesAlpha) {
    Bitmap glyph(2);
    for (int row = 0; row < 4; ++row) glyph.SetByte(row, 0, 0x0F);
    for (int row = 4; row < 8; ++row) glyph.SetByte(row, 0, 0xAF);
    Picture picture(2, 2, 0x80101010);
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), Style(2, 2, 1, 1, 0xFF00FF), picture.Canvas(), 0, 0));
    // Alpha 255 over 128: alpha 255, each channel all the way to the glyph's.
    EXPECT_EQ(picture.At(0, 0), 0xFFFF00FFu);
    // Alpha 128 over 128: alpha 128 + 128 - (128 * 129 >> 8) = 192; 0x10 + (0xEF * 129) / 193 = 0xAF
    // toward 0xFF and 0x10 + (-0x10 * 129) / 193 = 6 toward 0.
    EXPECT_EQ(picture.At(0, 1), 0xC0AF06AFu);
    // No ink: alpha stays, each channel moves by 1 / (d + 1) of its distance.
    EXPECT_EQ(picture.At(1, 0), 0x80111011u);
}

TEST_F(FontsTest, CellsAreWrittenOnlyWhollyInsideAndOnlyTheirWidth) {
    Bitmap glyph(3);
    for (int row = 0; row < 12; ++row) glyph.SetByte(row, 0, 0x00), glyph.SetByte(row, 1, 0x00);
    const GlyphStyle style = Style(3, 3, 1, 0, 0x00FF00);
    Picture picture(5, 4, 0x11111111);
    EXPECT_FALSE(BlitGlyphAntialiased(glyph.bits.data(), style, picture.Canvas(), 3, 0));  // one column out
    EXPECT_FALSE(BlitGlyphAntialiased(glyph.bits.data(), style, picture.Canvas(), 0, 2));  // one row out
    EXPECT_FALSE(BlitGlyphAntialiased(glyph.bits.data(), style, picture.Canvas(), -1, 0));
    EXPECT_EQ(picture.pixels, std::vector<uint32_t>(20, 0x11111111));
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), style, picture.Canvas(), 1, 1));
    for (int y = 1; y <= 3; ++y) {
        EXPECT_EQ(picture.At(0, y), 0x11111111u);
        for (int x = 1; x <= 3; ++x) EXPECT_EQ(picture.At(x, y), 0xFF00FF00u) << x << "," << y;
        EXPECT_EQ(picture.At(4, y), 0x11111111u);  // the odd width leaves the byte's right pixel alone
    }
}

TEST_F(FontsTest, TallCellsStretchTheGlyph) {
    // Width 20, height 40: output row r samples glyph rows 2r..2r+3.
    Bitmap glyph(20);
    for (int row = 8; row < 12; ++row) glyph.SetByte(row, 0, 0x0F);
    Picture picture(20, 40);
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), Style(20, 40, 1, 0), picture.Canvas(), 0, 0));
    EXPECT_EQ(picture.At(0, 3) >> 24, 128u);  // rows 6..9
    EXPECT_EQ(picture.At(0, 4) >> 24, 255u);  // rows 8..11
    EXPECT_EQ(picture.At(0, 5) >> 24, 128u);  // rows 10..13
    EXPECT_EQ(picture.At(0, 6) >> 24, 0u);
    EXPECT_EQ(picture.At(0, 2) >> 24, 0u);
}

TEST_F(FontsTest, AliasedReplacePaintsTheBackgroundBlackAndBlendKeepsIt) {
    Bitmap glyph(4);
    glyph.Ink(2, 1);
    Picture replaced(4, 4, 0x00ABCDEF);
    ASSERT_TRUE(BlitGlyphAliased(glyph.bits.data(), Style(4, 4, 0, 0, 0xFF0000, 0x0000FF), replaced.Canvas(), 0, 0));
    EXPECT_EQ(replaced.At(2, 1), 0xFFAA0055u);  // row 1 of 4: a third of the way from red to blue
    EXPECT_EQ(replaced.At(1, 1), 0xFF000000u);
    EXPECT_EQ(replaced.At(0, 0), 0xFF000000u);

    Picture blended(4, 4, 0x00ABCDEF);
    ASSERT_TRUE(BlitGlyphAliased(glyph.bits.data(), Style(4, 4, 0, 1, 0x00FF00), blended.Canvas(), 0, 0));
    EXPECT_EQ(blended.At(2, 1), 0xFF00FF00u);
    EXPECT_EQ(blended.At(1, 1), 0x00ABCDEFu);
}

TEST_F(FontsTest, GradingRunsFromTheTopRowToTheBottomRow) {
    Bitmap glyph(20);
    std::fill(glyph.bits.begin(), glyph.bits.end(), 0x00);
    Picture picture(20, 20);
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), Style(20, 20, 1, 0, 0xFF0000, 0x0000FF), picture.Canvas(), 0, 0));
    EXPECT_EQ(picture.At(5, 0), 0xFFFF0000u);
    EXPECT_EQ(picture.At(5, 19), 0xFF0000FFu);
    ASSERT_TRUE(BlitGlyphAntialiased(glyph.bits.data(), Style(20, 20, 1, 0, 0x00FF00), picture.Canvas(), 0, 0));
    EXPECT_EQ(picture.At(5, 19), 0xFF00FF00u);  // no bottom colour: flat
}

TEST_F(FontsTest, CellsWithoutAGlyphSizeDrawNothing) {
    Picture picture(300, 300, 0x01020304);
    const std::vector<uint32_t> before = picture.pixels;
    struct Case {
        int w, h;
    };
    for (Case c : {Case{0, 20}, Case{257, 300}, Case{-5, 20}, Case{201, 2}, Case{20, 0}, Case{20, -3}}) {
        EXPECT_EQ(DrawGlyphOnCanvas("A", Style(c.w, c.h, 1, 0), 0, 0, 0, picture.Canvas()), 0) << c.w << "x" << c.h;
        EXPECT_EQ(DrawGlyphOnCanvas("A", Style(c.w, c.h, 0, 0), 0, 0, 0, picture.Canvas()), 0) << c.w << "x" << c.h;
    }
    EXPECT_EQ(picture.pixels, before);
    // A single-row cell takes the top colour.
    Bitmap dot(1);
    dot.Ink(0, 0);
    ASSERT_TRUE(BlitGlyphAliased(dot.bits.data(), Style(1, 1, 0, 0, 0x00FF00, 0x0000FF), picture.Canvas(), 0, 0));
    EXPECT_EQ(picture.At(0, 0), 0xFF00FF00u);
    // A picture without pixels is skipped.
    EXPECT_EQ(DrawGlyphOnCanvas("A", Style(20, 20, 1, 0), 0, 0, 0, GlyphCanvas{nullptr, 100, 100}), 10);
}

TEST_F(FontsTest, ThickenedGlyphsAreDrawnNineTimesEachCopyClippedAlone) {
    int copies = 0;
    auto count = [](void* n) { ++*static_cast<int*>(n); };
    Picture picture(40, 40);
    const std::string a = Sjis("あ");
    EXPECT_EQ(DrawGlyphOnCanvas(a.c_str(), Style(20, 20, 1, 1), 2, 10, 10, picture.Canvas(), count, &copies), 20);
    EXPECT_EQ(copies, 9);
    copies = 0;
    DrawGlyphOnCanvas(a.c_str(), Style(20, 20, 1, 1), 2, 1, 10, picture.Canvas(), count, &copies);
    EXPECT_EQ(copies, 6);  // the three copies at x - 2 fall outside

    // Distances and places at the ends of int put copies outside the picture, never past int.
    const struct {
        int thicken, x, y, copies;
    } kEnds[] = {
        {INT_MAX, 10, 10, 1}, {INT_MIN, 10, 10, 1}, {INT_MAX, INT_MAX, INT_MIN, 0}, {INT_MIN, INT_MIN, INT_MAX, 0},
        {2, INT_MAX - 1, 10, 0},
    };
    for (const auto& c : kEnds) {
        copies = 0;
        DrawGlyphOnCanvas(a.c_str(), Style(20, 20, 1, 1), c.thicken, c.x, c.y, picture.Canvas(), count, &copies);
        EXPECT_EQ(copies, c.copies) << c.thicken << " at " << c.x << ", " << c.y;
    }
}

TEST_F(FontsTest, RealGlyphsHaveSolidInkInsideTheirCell) {
    Picture picture(40, 40);
    const std::string a = Sjis("あ");
    EXPECT_EQ(DrawGlyphOnCanvas(a.c_str(), Style(20, 20, 1, 0, 0xFFFFFF), 0, 10, 10, picture.Canvas()), 20);
    int solid = 0, outside = 0;
    for (int y = 0; y < 40; ++y) {
        for (int x = 0; x < 40; ++x) {
            const bool inCell = x >= 10 && x < 30 && y >= 10 && y < 30;
            if (!inCell && picture.At(x, y) != 0) ++outside;
            if (inCell && picture.At(x, y) == 0xFFFFFFFFu) ++solid;
        }
    }
    EXPECT_EQ(outside, 0);
    EXPECT_GT(solid, 10);
}

// Without FreeType no face can be read: the notice names the library and says that no text is
// drawn, rather than that no Japanese font is installed. Run in a process of its own: a loader
// runs once per process.
TEST_F(FontsTest, WithoutFreeTypeTheNoticeNamesTheLibrary) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            RefuseLibrary("libfreetype.so.6");
            GetFontCount();
            std::_Exit(ReadFile("info.txt").find("libfreetype.so.6 cannot be loaded: no text is drawn.") != std::string::npos
                           ? 0
                           : 1);
        },
        testing::ExitedWithCode(0), "tavren: libfreetype\\.so\\.6 cannot be loaded: no text is drawn\\.");
}

}  // namespace
