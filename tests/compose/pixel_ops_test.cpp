// The pixel kernels of each tier on hand-computed rows: the tier differences, the finishing form of
// an odd last pixel, the kept precision quirks and the mended OVER_OPACITY and soft-rule kernels.
#include <gtest/gtest.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"

namespace {

using Row = std::vector<uint8_t>;

// A row of n pixels, every one the BGRA value given.
Row Pixels(int n, uint8_t b, uint8_t g, uint8_t r, uint8_t a) {
    Row row;
    for (int i = 0; i < n; ++i) row.insert(row.end(), {b, g, r, a});
    return row;
}

Row Bytes(int n, uint8_t v) { return Row(static_cast<size_t>(n), v); }

// Two destination pixels from two rows of four: one and two of the four source bytes are 1.
void Downsample(const PixelOps& ops, Row& dst) {
    dst = Bytes(8, 0);
    Row src = {1, 1, 1, 1, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 0, 0, 0, 0};
    ops.downsample2x2(dst.data(), src.data(), 4, 2);
}

#if defined(__x86_64__) || defined(__i386__)
// Each feature flag is its CPUID bit: leaf 1's EDX (MMX 23, SSE 25, SSE2 26) and ECX (SSE3 0,
// SSSE3 9, SSE4.1 19, SSE4.2 20), leaf 0x80000001's EDX (3DNow! 31, its extensions 30) and ECX
// (SSE4a 6, XOP 11).
TEST(CpuFeatures, EachFlagIsItsCpuidBit) {
    DetectCpuFeatures();
    unsigned a, b, c = 0, d = 0;
    ASSERT_TRUE(__get_cpuid(1, &a, &b, &c, &d));
    unsigned extC = 0, extD = 0;
    if (__get_cpuid_max(0x80000000, nullptr) >= 0x80000001) __get_cpuid(0x80000001, &a, &b, &extC, &extD);
    struct Flag {
        const char* name;
        uint8_t value;
        unsigned bit;
    } flags[] = {
        {"MMX", g_cpuHasMmx, (d >> 23) & 1},        {"SSE", g_cpuHasSse, (d >> 25) & 1},
        {"SSE2", g_cpuHasSse2, (d >> 26) & 1},      {"SSE3", g_cpuHasSse3, c & 1},
        {"SSSE3", g_cpuHasSsse3, (c >> 9) & 1},     {"SSE4.1", g_cpuHasSse41, (c >> 19) & 1},
        {"SSE4.2", g_cpuHasSse42, (c >> 20) & 1},   {"3DNow!", g_cpuHas3dNow, (extD >> 31) & 1},
        {"3DNow! ext", g_cpuHas3dNowExt, (extD >> 30) & 1}, {"SSE4a", g_cpuHasSse4a, (extC >> 6) & 1},
        {"XOP", g_cpuHasXop, (extC >> 11) & 1},
    };
    for (const Flag& f : flags) EXPECT_EQ(f.value, f.bit) << f.name;
}
#endif

class PixelOpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPixelOps(true, true);
        InitBlendTables();
    }
    // The kernels of a set of the tier, the scalar definition first.
    static std::vector<PixelOps> SetsOfTier(int tier) {
        std::vector<PixelOps> sets;
        for (KernelSet set : tier == 1 ? std::vector{KernelSet::TIER1}
                                       : std::vector{KernelSet::TIER23, KernelSet::TIER23_SSE2, KernelSet::TIER23_AVX2}) {
            if (!KernelSetAvailable(set)) continue;
            FillPixelOps(&sets.emplace_back(), set);
        }
        return sets;
    }
};

TEST_F(PixelOpsTest, TierDifferences) {
    struct Case {
        const char* what;
        int tier;
        void (*run)(const PixelOps&, Row& dst);
        Row expected;
    };
    // 18 pixels: whole vectors and pairs, with the last pixel pair-grouped.
    const Case cases[] = {
        {"lerp o=128 rounds down", 1, [](const PixelOps& k, Row& d) { d = Bytes(72, 2); k.lerp(d.data(), Bytes(72, 1).data(), 128, 72); },
         Bytes(72, 1)},
        {"lerp o=128 rounds up", 3, [](const PixelOps& k, Row& d) { d = Bytes(72, 2); k.lerp(d.data(), Bytes(72, 1).data(), 128, 72); },
         Bytes(72, 2)},
        {"alpha blend of white over black", 1,
         [](const PixelOps& k, Row& d) { d = Pixels(18, 0, 0, 0, 0); k.alphaBlend(d.data(), Pixels(18, 255, 255, 255, 255).data(), 72); },
         Pixels(18, 253, 253, 253, 253)},
        {"alpha blend weighs by the source red byte", 3,
         [](const PixelOps& k, Row& d) { d = Pixels(18, 0, 0, 0, 0); k.alphaBlend(d.data(), Pixels(18, 255, 255, 255, 255).data(), 72); },
         Pixels(18, 254, 254, 254, 254)},
        {"screen with the +1 product", 1,
         [](const PixelOps& k, Row& d) { d = Bytes(72, 250); k.screen(d.data(), Bytes(72, 100).data(), 72); },
         Bytes(72, 252)},  // 350 - (250 * 101 >> 8)
        {"screen without it", 3, [](const PixelOps& k, Row& d) { d = Bytes(72, 250); k.screen(d.data(), Bytes(72, 100).data(), 72); },
         Bytes(72, 253)},  // 350 - (25000 >> 8)
        {"downsample sums four", 1, Downsample, Bytes(8, 0)},
        {"downsample averages twice, rounding up", 3, Downsample, Bytes(8, 1)},
    };
    for (const Case& c : cases) {
        for (const PixelOps& ops : SetsOfTier(c.tier)) {
            Row dst;
            c.run(ops, dst);
            EXPECT_EQ(dst, c.expected) << c.what;
        }
    }
}

TEST_F(PixelOpsTest, KernelsShared_ByEveryTier) {
    for (int tier : {1, 3}) {
        for (const PixelOps& ops : SetsOfTier(tier)) {
            Row d = {30, 10, 30, 10, 30, 10, 30, 10};
            ops.subtract(d.data(), Row{10, 30, 10, 30, 10, 30, 10, 30}.data(), 8);  // the layer minus the target
            EXPECT_EQ(d, (Row{0, 20, 0, 20, 0, 20, 0, 20}));

            Row row = {0, 77, 200, 255, 13, 0, 99, 1};
            Row m = row;
            ops.multiply(m.data(), Bytes(8, 255).data(), 8);
            EXPECT_EQ(m, row);
            ops.multiply(m.data(), Bytes(8, 0).data(), 8);
            EXPECT_EQ(m, Bytes(8, 0));

            // OVER onto a transparent target copies the source and its alpha; a transparent
            // source over a transparent target changes nothing.
            Row over = {9, 8, 7, 0, 9, 8, 7, 0};
            ops.over(over.data(), Row{200, 100, 50, 1, 200, 100, 50, 0}.data(), 8);
            EXPECT_EQ(over, (Row{200, 100, 50, 1, 9, 8, 7, 0}));

            Row filled = Bytes(10, 0);
            ops.fill32(filled.data(), 10, 0x04030201);
            EXPECT_EQ(filled, (Row{1, 2, 3, 4, 1, 2, 3, 4, 0, 0}));
        }
    }
}

TEST_F(PixelOpsTest, OddLastPixel_TakesTheFinishingForm) {
    // Three pixels of white at alpha 128 over black: the pair takes the group form on all four
    // bytes, the last pixel d + (((s - d) * (a + 1)) >> 8) on its colour bytes only.
    Row src = Pixels(3, 255, 255, 255, 128);
    for (int tier : {1, 3}) {
        for (const PixelOps& ops : SetsOfTier(tier)) {
            Row d = Pixels(3, 0, 0, 0, 7);
            ops.alphaBlend(d.data(), src.data(), 12);
            EXPECT_EQ(Row(d.begin() + 8, d.end()), (Row{128, 128, 128, 7})) << tier;
            EXPECT_NE(d[3], 7) << tier;
        }
    }
    // Multiply finishes trailing bytes with trunc(s * d / 255).
    for (const PixelOps& ops : SetsOfTier(1)) {
        Row d = {200, 200, 200, 200, 200};
        ops.multiply(d.data(), Bytes(5, 127).data(), 5);
        EXPECT_EQ(d, (Row{100, 100, 100, 100, 99}));
    }
}

TEST_F(PixelOpsTest, OverOpacity_StaysBetweenSourceAndTarget) {
    // The scaled-down target alpha rounds down, so the source weight would exceed 1: black pasted
    // at half opacity over grey turned white, white over black overshot to 298.
    struct Case {
        Row dst, src;
        int k;
        Row expected;
    } cases[] = {
        {{128, 128, 128, 0}, {0, 0, 0, 255}, 128, {0, 0, 0, 127}},
        {{0, 0, 0, 0}, {255, 255, 255, 3}, 200, {255, 255, 255, 2}},
        // Where the weight is sane the result is unchanged: na = 128 + 32, w = 204 * 128.
        {{0, 0, 0, 128}, {255, 255, 255, 128}, 128, {101, 101, 101, 160}},
    };
    for (int tier : {1, 3}) {
        for (const PixelOps& ops : SetsOfTier(tier)) {
            for (const Case& c : cases) {
                Row d = c.dst;
                ops.overOpacity(d.data(), c.src.data(), c.k, 4);
                EXPECT_EQ(d, c.expected);
                d = c.dst;
                ops.overBothScaled(d.data(), c.src.data(), 256, c.k, 4);
                EXPECT_EQ(d, c.expected);
            }
        }
    }
}

TEST_F(PixelOpsTest, SoftRule_OddSoftness_IsTheSameAcrossTheRow) {
    // Softness 1, threshold 128: mask 255 gives weight 128 in the table and in the group form,
    // so the pair and the last pixel are all drawn at half strength.
    BuildRuleWeights(128, 1, 256);
    ASSERT_EQ(g_ruleWeights[255], 128);
    for (const PixelOps& ops : SetsOfTier(3)) {
        for (int n : {3, 9}) {
            Row d = Bytes(4 * n, 0);
            ops.ruleBlend(d.data(), Bytes(4 * n, 200).data(), Bytes(4 * n, 255).data(), 128, 1, 4 * n);
            EXPECT_EQ(d, Bytes(4 * n, 100)) << n;
        }
    }
    // Tier 1 weighs whole pixels by the mask's blue byte and keeps the alpha.
    for (const PixelOps& ops : SetsOfTier(1)) {
        Row d = Bytes(12, 0);
        ops.ruleBlend(d.data(), Bytes(12, 200).data(), Pixels(3, 255, 0, 0, 0).data(), 128, 1, 12);
        EXPECT_EQ(d, Pixels(3, 100, 100, 100, 0));
    }
}

TEST_F(PixelOpsTest, HardRule_ShowsTheLayerWhereTheMaskIsPastTheThreshold) {
    BuildRuleWeights(128, 256, 256);
    for (int tier : {1, 3}) {
        for (const PixelOps& ops : SetsOfTier(tier)) {
            Row d = Pixels(2, 0, 0, 0, 9);
            ops.ruleBlend(d.data(), Pixels(2, 50, 60, 70, 80).data(), Row{127, 0, 0, 0, 128, 0, 0, 0}.data(), 128, 256, 8);
            EXPECT_EQ(d, (Row{0, 0, 0, 9, 50, 60, 70, 9}));
        }
    }
}

TEST_F(PixelOpsTest, TierChoice_FollowsTheSettings) {
    if (!KernelSetAvailable(KernelSet::TIER23_SSE2)) GTEST_SKIP() << "no SSE2";
    InitPixelOps(true, false);
    EXPECT_EQ(g_pixelTier, 2);
    EXPECT_EQ(g_cpuHasSse2, 1);
    InitPixelOps(false, false);
    EXPECT_EQ(g_pixelTier, 1);
    Row d = Bytes(8, 2);
    g_pixelOps.lerp(d.data(), Bytes(8, 1).data(), 128, 8);
    EXPECT_EQ(d, Bytes(8, 1));
    InitPixelOps(true, true);
    EXPECT_EQ(g_pixelTier, 3);
}

}  // namespace
