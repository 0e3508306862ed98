// The pixel filters against values worked out by hand from their formulas.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <map>

#include "images/filters.h"
#include "images/pixel_fixture.h"

namespace {

// The area covers the whole picture: inclusive corners (0, 0) and (w − 1, h − 1), then the
// picture's own width and height.
FilterArea Whole(const Pic& p) { return {0, 0, p.w - 1, p.h - 1, p.w, p.h}; }

// The result picture of a new-picture filter over area `a` of `src`.
template <typename F>
Pic Filtered(const Pic& src, const FilterArea& a, F filter) {
    // The output starts as 0xDEADBEEF so that any pixel the filter fails to write shows up as a
    // mismatch.
    Pic out(a.outWidth(), a.outHeight(), 0xDEADBEEF);
    filter(out.data(), src.data(), a);
    return out;
}

// Each filter at its neutral value must give back the source exactly: brightness 128, colour
// balance 0x808080, saturation 128, scatter 1, and the plain copy.
TEST(FiltersTest, NeutralValuesLeaveColoursUnchanged) {
    const Pic src = RandomPic(7, 5, 11);
    const FilterArea a = Whole(src);
    // Seeds the scatter's generator so that its run can be repeated.
    SeedScatterRand(3);
    const Pic results[] = {
        Filtered(src, a, [](uint8_t* o, const uint8_t* s, const FilterArea& r) { FilterBrightness(o, s, r, 128); }),
        Filtered(src, a, [](uint8_t* o, const uint8_t* s, const FilterArea& r) { FilterColorBalance(o, s, r, 0x808080); }),
        Filtered(src, a, [](uint8_t* o, const uint8_t* s, const FilterArea& r) { FilterSaturation(o, s, r, 128); }),
        Filtered(src, a, [](uint8_t* o, const uint8_t* s, const FilterArea& r) { FilterScatter(o, s, r, 1); }),
        Filtered(src, a, [](uint8_t* o, const uint8_t* s, const FilterArea& r) { FilterCopyRect(o, s, r); }),
    };
    for (const Pic& r : results) EXPECT_EQ(r.Pixels(), src.Pixels());
}

TEST(FiltersTest, ColourFormulas) {
    struct Case {
        const char* name;
        uint32_t in, out;
        void (*run)(uint8_t*, const uint8_t*, const FilterArea&);
    };
    // The brightness cases fit adding the value minus 128 and clamping to 0..255: 200 + 128 clamps
    // to 255, 130 − 128 = 2, and 127 − 128 clamps to 0.
    const Case cases[] = {
        {"brightness 256 on 200", Bgra(200, 200, 200, 7), Bgra(255, 255, 255, 7),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterBrightness(o, s, a, 256); }},
        {"brightness 0 on 100", Bgra(100, 130, 127, 9), Bgra(0, 2, 0, 9),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterBrightness(o, s, a, 0); }},
        // R up 127: 100 + (155·127 >> 7) = 253; G down 128: 100 − 100; B neutral.
        {"colour balance", Bgra(50, 100, 100, 1), Bgra(50, 0, 253, 1),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterColorBalance(o, s, a, 0xFF0080); }},
        {"saturation 0 gives grey", Bgra(30, 60, 90, 2), Bgra(60, 60, 60, 2),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSaturation(o, s, a, 0); }},
        {"saturation 256", Bgra(100, 110, 120, 3), Bgra(90, 110, 130, 3),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSaturation(o, s, a, 256); }},
        // (−10·64) >> 7 = −5 (an arithmetic shift), 10·64 >> 7 = 5.
        {"saturation 192", Bgra(100, 110, 120, 3), Bgra(95, 110, 125, 3),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSaturation(o, s, a, 192); }},
        {"saturation above the range counts as 256", Bgra(100, 110, 120, 3), Bgra(90, 110, 130, 3),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSaturation(o, s, a, 1 << 30); }},
        // Blue at 0 cannot fall: the factor drops to 0 for all three channels.
        {"saturation limited", Bgra(0, 100, 250, 4), Bgra(0, 100, 250, 4),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSaturation(o, s, a, 256); }},
        {"sepia of white", Bgra(255, 255, 255, 5), Bgra(210, 254, 255, 5),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSepia(o, s, a); }},
        {"sepia of black", Bgra(0, 0, 0, 6), Bgra(0, 0, 17, 6),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterSepia(o, s, a); }},
        {"invert", Bgra(0, 100, 255, 8), Bgra(255, 155, 0, 8),
         [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterInvert(o, s, a); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pic src(3, 2, c.in);
        // Every pixel of the 3 × 2 picture holds the same colour, and the far corner (2, 1) is
        // checked; the last Bgra argument is alpha, which each case expects unchanged.
        EXPECT_EQ(Filtered(src, Whole(src), c.run).At(2, 1), c.out);
    }
}

TEST(FiltersTest, ThresholdInPlace) {
    Pic p(3, 1);
    p.Set(0, 0, Bgra(100, 100, 99, 1));
    p.Set(1, 0, Bgra(100, 100, 100, 2));
    p.Set(2, 0, Bgra(255, 255, 255, 3));
    Pic q = p;
    // A pixel turns white when B + G + R reaches 3 × value: 100 + 100 + 99 = 299 < 300 gives
    // black, 300 gives white, and alpha is kept.
    FilterThreshold(p.data(), Whole(p), 100);
    EXPECT_EQ(p.At(0, 0), Bgra(0, 0, 0, 1));
    EXPECT_EQ(p.At(1, 0), Bgra(255, 255, 255, 2));
    FilterThreshold(q.data(), Whole(q), 256);  // 765 < 768: black
    EXPECT_EQ(q.At(2, 0), Bgra(0, 0, 0, 3));
    // With value 0 every sum qualifies, so the pixel made black just before turns white again.
    FilterThreshold(q.data(), Whole(q), 0);
    EXPECT_EQ(q.At(0, 0), Bgra(255, 255, 255, 1));
}

TEST(FiltersTest, BoxBlur) {
    // Radius 1 at a corner: two truncating averages, (1 + 0) / 2 = 0 and (3 + 0) / 2 = 1, then
    // (0 + 1) / 2 = 0, where one average of the four would give 1.
    Pic src(4, 3, Bgra(0, 0, 0, 200));
    src.Set(0, 0, Bgra(1, 0, 0, 10));
    src.Set(0, 1, Bgra(3, 0, 0, 90));
    for (bool withAlpha : {false, true}) {
        Pic out(4, 3), scratch(4, 3);
        // scratch is a second buffer of the output's size, passed together with the output and the
        // source.
        FilterBoxBlur(out.data(), scratch.data(), src.data(), Whole(src), 1, withAlpha);
        EXPECT_EQ(out.Byte(0, 0, 0), 0);
        // Alpha: averaged with the flag, (10 + 200) / 2 = 105, (90 + 200) / 2 = 145, then 125; else kept.
        EXPECT_EQ(out.Byte(0, 0, 3), withAlpha ? 125 : 10);
        // The column's three horizontal alpha averages give (105 + 145 + 200) / 3 = 150.
        EXPECT_EQ(out.Byte(0, 1, 3), withAlpha ? (105 + 145 + 200) / 3 : 90);
    }
    // A 1 × 1 rectangle is unchanged whatever the radius.
    const Pic one = RandomPic(5, 5, 2);
    Pic out(1, 1), scratch(1, 1);
    // The one-pixel area (2, 3) of a 5 × 5 picture with radius 40: every window is clamped down to
    // that single pixel.
    FilterBoxBlur(out.data(), scratch.data(), one.data(), {2, 3, 2, 3, 5, 5}, 40, true);
    EXPECT_EQ(out.At(0, 0), one.At(2, 3));
}

TEST(FiltersTest, BoxBlurMatchesPlainWindowAverages) {
    // The running sums and the division by multiplication against two plain loops of the formula.
    const Pic src = RandomPic(37, 23, 5);
    // The area is inset from every edge of the 37 × 23 picture, so any sum that strayed outside
    // x0..x1 or y0..y1 would show.
    const FilterArea a{3, 2, 33, 20, 37, 23};
    const int w = a.outWidth(), h = a.outHeight();
    // Radius 300 exceeds both sides of the 31 × 19 area, so every window is a whole row or column.
    for (int r : {1, 3, 17, 300}) {
        for (bool withAlpha : {false, true}) {
            std::vector<int> across(4 * w * h);
            for (int y = 0; y < h; ++y) {
                for (int x = 0; x < w; ++x) {
                    // Windows are clipped to the area, not to the picture, and the divisor is the
                    // clipped count.
                    const int lo = std::max(x - r, 0), hi = std::min(x + r, w - 1);
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0;
                        for (int k = lo; k <= hi; ++k) sum += src.Byte(a.x0 + k, a.y0 + y, c);
                        // Truncated after the horizontal pass, as the filter does, before the
                        // vertical pass averages these values.
                        across[4 * (y * w + x) + c] = sum / (hi - lo + 1);
                    }
                }
            }
            Pic out(w, h), scratch(w, h);
            FilterBoxBlur(out.data(), scratch.data(), src.data(), a, r, withAlpha);
            for (int y = 0; y < h; ++y) {
                const int lo = std::max(y - r, 0), hi = std::min(y + r, h - 1);
                for (int x = 0; x < w; ++x) {
                    for (int c = 0; c < 4; ++c) {
                        int sum = 0;
                        for (int k = lo; k <= hi; ++k) sum += across[4 * (k * w + x) + c];
                        // Without the flag, alpha must be the source's own byte.
                        const int want = c == 3 && !withAlpha ? src.Byte(a.x0 + x, a.y0 + y, 3) : sum / (hi - lo + 1);
                        ASSERT_EQ(out.Byte(x, y, c), want) << r << " " << x << "," << y << " " << c;
                    }
                }
            }
        }
    }
}

TEST(FiltersTest, MosaicGridIsAnchoredAtTheCentre) {
    // Block size 4 on 10 × 10: edges at 1, 5, 9 on each axis (blocks of 1, 4, 4, 1).
    Pic src(10, 10);
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) src.Set(x, y, Bgra(x, y, 7, x + y));
    }
    const Pic out = Filtered(src, Whole(src), [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterMosaic(o, s, a, 4); });
    // The grid is centred on 5, so edges fall at 5 ± 4k: columns 1..4 average to 10 / 4 = 2,
    // columns 5..8 to 26 / 4 = 6, and the one-pixel blocks at 0 and 9 keep their values.
    const int blockValue[10] = {0, 2, 2, 2, 2, 6, 6, 6, 6, 9};  // (1+2+3+4)/4, (5+6+7+8)/4
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 10; ++x) {
            // B and G carry x and y, so each shows its block's average; R stays 7, and alpha x + y
            // must stay per pixel rather than be averaged.
            ASSERT_EQ(out.At(x, y), Bgra(blockValue[x], blockValue[y], 7, x + y)) << x << "," << y;
        }
    }
}

TEST(FiltersTest, MirrorsAndCopy) {
    Pic src(100, 30);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 100; ++x) src.Set(x, y, Bgra(x, y, 0, 255));
    }
    // Left-right about the layer's centre: columns 0..9 show 99..90.
    const Pic h = Filtered(src, {0, 0, 9, 29, 100, 30}, [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterMirrorH(o, s, a); });
    for (int x = 0; x < 10; ++x) EXPECT_EQ(h.At(x, 4), Bgra(99 - x, 4, 0, 255));
    // Top-bottom on rows 10..19 reads rows 9..0 (y1 − y).
    const Pic v = Filtered(src, {3, 10, 5, 19, 100, 30}, [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterMirrorV(o, s, a); });
    // Output column 1 is source column 4, since the vertical mirror keeps x.
    for (int y = 0; y < 10; ++y) EXPECT_EQ(v.At(1, y), Bgra(4, 9 - y, 0, 255));
    const Pic c = Filtered(src, {3, 10, 5, 19, 100, 30}, [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterCopyRect(o, s, a); });
    // The copy maps output (2, 9) to source (3 + 2, 10 + 9).
    EXPECT_EQ(c.At(2, 9), Bgra(5, 19, 0, 255));
}

TEST(FiltersTest, FillModes) {
    struct Case {
        int mode;
        uint32_t value, expected;
    };
    // Mode 1 writes the colour opaque, mode 2 sets only alpha from the value's low byte (0x180
    // gives 0x80), mode 3 writes the whole value, and mode 4 leaves the pixel as it was.
    for (Case c : {Case{1, 0xAA123456, 0xFF123456}, Case{2, 0x180, Bgra(1, 2, 3, 0x80)}, Case{3, 0x11223344, 0x11223344},
                   Case{4, 0x11223344, Bgra(1, 2, 3, 4)}}) {
        Pic p(3, 3, Bgra(1, 2, 3, 4));
        // The area is row 1, columns 1 to 2 of a 3 × 3 picture.
        FilterFillRect(p.data(), {1, 1, 2, 1, 3, 3}, c.value, c.mode);
        EXPECT_EQ(p.At(1, 1), c.expected) << c.mode;
        EXPECT_EQ(p.At(2, 1), c.expected) << c.mode;
        // Pixels outside the area must keep their value.
        EXPECT_EQ(p.At(0, 1), Bgra(1, 2, 3, 4));
        EXPECT_EQ(p.At(1, 2), Bgra(1, 2, 3, 4));
    }
}

// The scatter's block permutations: row k gives the sources of q0..q3.
constexpr int PERM[24][4] = {
    {3, 2, 1, 0}, {2, 3, 1, 0}, {3, 1, 2, 0}, {1, 3, 2, 0}, {2, 1, 3, 0}, {1, 2, 3, 0}, {3, 2, 0, 1}, {2, 3, 0, 1},
    {3, 0, 2, 1}, {0, 3, 2, 1}, {2, 0, 3, 1}, {0, 2, 3, 1}, {3, 1, 0, 2}, {1, 3, 0, 2}, {3, 0, 1, 2}, {0, 3, 1, 2},
    {1, 0, 3, 2}, {0, 1, 3, 2}, {2, 1, 0, 3}, {1, 2, 0, 3}, {2, 0, 1, 3}, {0, 2, 1, 3}, {1, 0, 2, 3}, {0, 1, 2, 3},
};

TEST(FiltersTest, ScatterShufflesBlocksWithTheGenerator) {
    // 2 × 2 with value 2: one pass, the forward block and the backward block at (0, 0).
    Pic src(2, 2);
    // B differs per pixel and is 10 times its index; alpha 100 + i marks each position.
    for (int i = 0; i < 4; ++i) src.Set(i % 2, i / 2, Bgra(10 * i, 1, 2, 100 + i));
    SeedScatterRand(12345);
    const Pic out = Filtered(src, Whole(src), [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterScatter(o, s, a, 2); });
    uint32_t seed = 12345;
    int colour[4] = {0, 1, 2, 3};  // which source colour each of q0..q3 holds
    for (int block = 0; block < 2; ++block) {
        // The generator's step: multiply by 214013 and add 2531011, then bits 16..30 of the state,
        // taken modulo 24, choose the permutation.
        seed = seed * 214013u + 2531011u;
        const int* perm = PERM[((seed >> 16) & 0x7FFF) % 24];
        const int before[4] = {colour[0], colour[1], colour[2], colour[3]};
        // Each block moves the colour held in q[perm[i]] into q[i], so the second block permutes
        // what the first one left.
        for (int i = 0; i < 4; ++i) colour[i] = before[perm[i]];
    }
    // Only colours move: alpha 100 + i stays at its own position.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(out.At(i % 2, i / 2), Bgra(10 * colour[i], 1, 2, 100 + i)) << i;

    // An odd size with several passes keeps every colour and every alpha in place.
    const Pic big = RandomPic(9, 7, 4);
    const Pic mixed = Filtered(big, Whole(big), [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterScatter(o, s, a, 9); });
    // Each colour is counted up for the source and down for the result, so a scatter that only
    // moves colours leaves every count at zero.
    std::map<uint32_t, int> colours;
    for (int y = 0; y < 7; ++y) {
        for (int x = 0; x < 9; ++x) {
            ++colours[big.At(x, y) & 0xFFFFFF];
            --colours[mixed.At(x, y) & 0xFFFFFF];
            EXPECT_EQ(mixed.Byte(x, y, 3), big.Byte(x, y, 3));
        }
    }
    EXPECT_TRUE(std::all_of(colours.begin(), colours.end(), [](const auto& e) { return e.second == 0; }));
    // With value 9 on a 9 × 7 picture, at least one pixel must have moved.
    EXPECT_NE(mixed.Pixels(), big.Pixels());
    // Passes beyond the picture's larger side find no block: the largest value ends at once.
    Filtered(big, Whole(big), [](uint8_t* o, const uint8_t* s, const FilterArea& a) { FilterScatter(o, s, a, 0x7FFFFFFF); });
}

}  // namespace
