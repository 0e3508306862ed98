// Every SIMD kernel set against the scalar definition of tiers 2/3: every pixel slot and every slot
// of the four blend tables, on random rows of 1..67 pixels at odd and even start offsets, at the
// opacities and alphas where the arithmetic turns (0, 1, 255, 256).
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"

namespace {

using Row = std::vector<uint8_t>;

constexpr int OPACITIES[] = {0, 1, 2, 127, 128, 129, 200, 255, 256};
// Threshold and softness pairs: hard edges, odd and even soft edges, degenerate and 16-bit extremes.
constexpr int RULES[][2] = {{128, 256}, {0, 256}, {256, 256}, {128, 1},  {77, 3},      {200, 64},
                            {1, 100},   {255, 0}, {128, -5}, {256, 255}, {128, 32767}, {128, -32768}};

class KernelSetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPixelOps(true, true);
        InitBlendTables();
        FillPixelOps(&reference_, KernelSet::TIER23);
    }

    // Random bytes; every pixel's alpha is one of the turning values or random.
    Row RandomPixels(size_t bytes) {
        Row row(bytes);
        for (uint8_t& b : row) b = static_cast<uint8_t>(random_());
        static constexpr uint8_t ALPHAS[] = {0, 1, 254, 255};
        for (size_t p = 3; p < bytes; p += 4) {
            unsigned pick = random_() % 6;
            if (pick < 4) row[p] = ALPHAS[pick];
        }
        return row;
    }

    // Random bytes with the alphas of a row through a sprite: runs of 1 to 12 pixels of alpha 0
    // or 255, now and then a pixel of another alpha, so that whole vectors are transparent, opaque
    // or a mix of both.
    Row SpritePixels(size_t bytes) {
        Row row = RandomPixels(bytes);
        uint8_t alpha = 0;
        for (size_t p = 3, run = 0; p < bytes; p += 4, --run) {
            if (run == 0) {
                run = 1 + random_() % 12;
                alpha = random_() % 2 ? 255 : 0;
            }
            row[p] = random_() % 16 == 0 ? static_cast<uint8_t>(random_()) : alpha;
        }
        return row;
    }

    using Run = std::function<void(uint8_t* dst, const uint8_t* a, const uint8_t* b, size_t bytes, bool ref)>;

    // The rows a call reads besides the destination row of `bytes`.
    enum class Reads {
        NOTHING,     // a fill
        SOURCE,      // a source row of `bytes`
        TWO_ROWS,    // a source row and a second row (b: a rule row or another source) of `bytes`
        ROW_PAIR,    // a source row pair of 2 * `bytes` into a destination row of half the pixels
    };

    // Runs run(reference kernels) and run(kernels of the set) on the same rows of every length and
    // start offset, random or through a sprite, and compares the destination rows. Every row ends
    // exactly where the call's bytes end, so a read or write past it is caught by
    // AddressSanitizer.
    void Compare(const char* what, size_t bytesPerPixel, Reads reads, const Run& run, bool sprite = false) {
        auto pixels = sprite ? &KernelSetsTest::SpritePixels : &KernelSetsTest::RandomPixels;
        for (size_t count = 1; count <= 67; ++count) {
            for (size_t offset : {0, 1, 3, 4, 7}) {
                size_t bytes = count * bytesPerPixel;
                size_t dstBytes = reads == Reads::ROW_PAIR ? count / 2 * bytesPerPixel : bytes;
                size_t aBytes = reads == Reads::NOTHING ? 0 : reads == Reads::ROW_PAIR ? 2 * bytes : bytes;
                size_t bBytes = reads == Reads::TWO_ROWS ? bytes : 0;
                Row dst = (this->*pixels)(offset + dstBytes), a = (this->*pixels)(offset + aBytes),
                    b = (this->*pixels)(offset + bBytes);
                Row expected = dst;
                run(expected.data() + offset, a.data() + offset, b.data() + offset, bytes, true);
                run(dst.data() + offset, a.data() + offset, b.data() + offset, bytes, false);
                ASSERT_EQ(dst, expected) << what << ", " << count << " pixels at offset " << offset;
            }
        }
    }

    std::vector<KernelSet> SimdSets() {
        std::vector<KernelSet> sets;
        for (KernelSet set : {KernelSet::TIER23_SSE2, KernelSet::TIER23_AVX2}) {
            if (KernelSetAvailable(set)) sets.push_back(set);
        }
        if (sets.empty()) ADD_FAILURE() << "no SIMD kernel set runs here";
        return sets;
    }

    PixelOps reference_;
    std::mt19937 random_{15};
};

TEST_F(KernelSetsTest, PixelSlots_MatchTheScalarDefinition) {
    for (KernelSet set : SimdSets()) {
        PixelOps ops;
        FillPixelOps(&ops, set);
        const PixelOps& ref = reference_;
        auto pick = [&](bool isRef) -> const PixelOps& { return isRef ? ref : ops; };
        using Pair = PairKernel PixelOps::*;
        for (Pair slot : {&PixelOps::alphaBlend, &PixelOps::add, &PixelOps::subtract, &PixelOps::multiply,
                          &PixelOps::screen, &PixelOps::lighten, &PixelOps::darken, &PixelOps::linearBurn,
                          &PixelOps::linearLight, &PixelOps::over}) {
            Compare("pair kernel", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) { (pick(r).*slot)(d, a, n); });
        }
        // The per-byte kernels also on byte counts that end inside a pixel.
        for (Pair slot : {&PixelOps::add, &PixelOps::multiply, &PixelOps::screen, &PixelOps::linearLight}) {
            Compare("pair kernel, bytes", 1, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) { (pick(r).*slot)(d, a, n); });
        }
        using Weighted = BlendKernel PixelOps::*;
        for (Weighted slot : {&PixelOps::lerp, &PixelOps::alphaBlendOpacity, &PixelOps::addScaled, &PixelOps::screenScaled,
                              &PixelOps::overOpacity, &PixelOps::overDstScaled}) {
            for (int o : OPACITIES) {
                Compare("opacity kernel", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) { (pick(r).*slot)(d, a, o, n); });
            }
        }
        for (int o : OPACITIES) {
            Compare("lerp2", 4, Reads::TWO_ROWS, [&](uint8_t* d, const uint8_t* a, const uint8_t* b, size_t n, bool r) { pick(r).lerp2(d, a, b, o, n); });
        }
        // Both factors of the OVER kernels, also outside 0..256 (limited to it).
        for (int k1 : {-1, 0, 1, 128, 255, 256, 257}) {
            for (int k2 : {-1, 0, 1, 2, 127, 128, 255, 256, 300}) {
                Compare("over both", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) {
                    pick(r).overBothScaled(d, a, k1, k2, n);
                });
            }
        }
        // The hard edge reads whatever weights the table holds: every rule's, at several opacities.
        for (const auto& rule : RULES) {
            int threshold = rule[0], softness = rule[1];
            for (int o : {256, 255, 100, 1}) {
                BuildRuleWeights(threshold, softness, o);
                for (int edge : {softness, 256}) {
                    Compare("rule", 4, Reads::TWO_ROWS, [&](uint8_t* d, const uint8_t* a, const uint8_t* m, size_t n, bool r) {
                        pick(r).ruleBlend(d, a, m, threshold, edge, n);
                    });
                }
            }
        }
        // Two source rows of n pixels, the second right after the first, into n / 2 pixels.
        Compare("downsample", 4, Reads::ROW_PAIR, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) {
            int width = static_cast<int>(n / 4);
            pick(r).downsample2x2(d, a, width, width / 2);
        });
        Compare("fill32", 4, Reads::NOTHING, [&](uint8_t* d, const uint8_t*, const uint8_t*, size_t n, bool r) { pick(r).fill32(d, n, 0x11223344); });
    }
}

// Slots holding the same function as the reference give the same bytes; the others (the slots of
// pixel kernels) are run.
TEST_F(KernelSetsTest, BlendTableSlots_MatchTheScalarDefinition) {
    BlendKernel refOps[BLEND_SLOT_COUNT], refAlpha[BLEND_SLOT_COUNT];
    MaskBlendKernel refMask[BLEND_SLOT_COUNT], refMaskAlpha[BLEND_SLOT_COUNT];
    FillBlendKernelTables(reference_, refOps, refAlpha, refMask, refMaskAlpha);
    for (KernelSet set : SimdSets()) {
        PixelOps pixelOps;
        FillPixelOps(&pixelOps, set);
        BlendKernel ops[BLEND_SLOT_COUNT], alpha[BLEND_SLOT_COUNT];
        MaskBlendKernel mask[BLEND_SLOT_COUNT], maskAlpha[BLEND_SLOT_COUNT];
        FillBlendKernelTables(pixelOps, ops, alpha, mask, maskAlpha);
        int compared = 0;
        for (int mode = 0; mode < BLEND_MODE_COUNT; ++mode) {
            for (int o : OPACITIES) {
                int slot = BlendSlot(mode, o);
                for (auto tables : {std::pair{ops, refOps}, std::pair{alpha, refAlpha}}) {
                    BlendKernel *test = tables.first, *ref = tables.second;
                    if (test[slot] == ref[slot]) continue;
                    ++compared;
                    Compare("blend slot", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) {
                        (r ? ref : test)[slot](d, a, o, n);
                    });
                }
            }
            for (const auto& rule : RULES) {
                int threshold = rule[0], softness = rule[1];
                for (int o : {256, 255, 1}) {
                    BuildRuleWeights(threshold, softness, o);
                    int slot = BlendSlot(mode, o);
                    if (mask[slot] != refMask[slot]) ++compared;
                    if (mask[slot] == refMask[slot] && maskAlpha[2 * mode] == refMaskAlpha[2 * mode]) continue;
                    Compare("mask slot", 4, Reads::TWO_ROWS, [&](uint8_t* d, const uint8_t* a, const uint8_t* m, size_t n, bool r) {
                        (r ? refMask : mask)[slot](d, a, m, threshold, softness, n);
                    });
                    Compare("mask alpha slot", 4, Reads::TWO_ROWS, [&](uint8_t* d, const uint8_t* a, const uint8_t* m, size_t n, bool r) {
                        (r ? refMaskAlpha : maskAlpha)[2 * mode](d, a, m, threshold, softness, n);
                    });
                }
            }
        }
        EXPECT_GT(compared, 0);
    }
}

// The per-byte kernels on every (source, destination) byte pair, in one row of 65,536 bytes.
TEST_F(KernelSetsTest, ByteKernels_MatchOnEveryBytePair) {
    Row src(65536), dst(65536);
    for (size_t i = 0; i < dst.size(); ++i) {
        src[i] = static_cast<uint8_t>(i >> 8);
        dst[i] = static_cast<uint8_t>(i);
    }
    for (KernelSet set : SimdSets()) {
        PixelOps ops;
        FillPixelOps(&ops, set);
        auto expectSame = [&](const char* what, const std::function<void(const PixelOps&, uint8_t*)>& run) {
            Row expected = dst, actual = dst;
            run(reference_, expected.data());
            run(ops, actual.data());
            EXPECT_EQ(actual, expected) << what;
        };
        using Pair = PairKernel PixelOps::*;
        for (Pair slot : {&PixelOps::add, &PixelOps::subtract, &PixelOps::multiply, &PixelOps::screen, &PixelOps::lighten,
                          &PixelOps::darken, &PixelOps::linearBurn, &PixelOps::linearLight}) {
            expectSame("pair kernel", [&](const PixelOps& k, uint8_t* d) { (k.*slot)(d, src.data(), src.size()); });
        }
        for (BlendKernel PixelOps::*slot : {&PixelOps::lerp, &PixelOps::addScaled, &PixelOps::screenScaled}) {
            for (int o : OPACITIES) {
                expectSame("opacity kernel", [&](const PixelOps& k, uint8_t* d) { (k.*slot)(d, src.data(), o, src.size()); });
            }
        }
    }
}

// The OVER kernels on every (source alpha, destination alpha) pair, one pair a pixel with random
// colours, at weights where the arithmetic turns.
TEST_F(KernelSetsTest, OverKernels_MatchOnEveryAlphaPair) {
    Row src = RandomPixels(4 * 65536), dst = RandomPixels(4 * 65536);
    for (size_t p = 0; p < 65536; ++p) {
        src[4 * p + 3] = static_cast<uint8_t>(p);
        dst[4 * p + 3] = static_cast<uint8_t>(p >> 8);
    }
    for (KernelSet set : SimdSets()) {
        PixelOps ops;
        FillPixelOps(&ops, set);
        for (int k1 : {0, 1, 128, 255, 256}) {
            for (int k2 : {0, 1, 2, 127, 200, 255, 256}) {
                Row expected = dst, actual = dst;
                reference_.overBothScaled(expected.data(), src.data(), k1, k2, src.size());
                ops.overBothScaled(actual.data(), src.data(), k1, k2, src.size());
                ASSERT_EQ(actual, expected) << "k1 " << k1 << ", k2 " << k2;
            }
        }
    }
}

// The OVER kernels skip vectors of transparent and opaque source pixels: rows through a sprite,
// where whole vectors are so, give the bytes of the scalar definition too.
TEST_F(KernelSetsTest, OverKernels_MatchOnSpriteRows) {
    for (KernelSet set : SimdSets()) {
        PixelOps ops;
        FillPixelOps(&ops, set);
        auto pick = [&](bool isRef) -> const PixelOps& { return isRef ? reference_ : ops; };
        for (int k1 : {128, 256}) {
            for (int k2 : {0, 200, 256}) {
                Compare("over, sprite", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) {
                    pick(r).overBothScaled(d, a, k1, k2, n);
                }, true);
            }
        }
        Compare("over slot, sprite", 4, Reads::SOURCE, [&](uint8_t* d, const uint8_t* a, const uint8_t*, size_t n, bool r) {
            pick(r).over(d, a, n);
        }, true);
    }
}

}  // namespace
