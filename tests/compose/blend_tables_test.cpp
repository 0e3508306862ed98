// Blend modes: the mode formulas at their edges, the rule weights, the slot guard and the kernels
// of the four tables as the compositor calls them.
#include <gtest/gtest.h>

#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"

namespace {

using Row = std::vector<uint8_t>;

class BlendTablesTest : public ::testing::Test {
protected:
    void SetUp() override {
        InitPixelOps(true, true);
        InitBlendTables();
    }
};

TEST_F(BlendTablesTest, ModeFormulas_AtTheirEdges) {
    for (int v = 0; v < 256; ++v) {
        EXPECT_EQ(BlendFunction(BLEND_DIVIDE, v, 0), v > 0 ? 255 : 0);
        EXPECT_EQ(BlendFunction(BLEND_HARD_LIGHT, 128, v), v);
        EXPECT_EQ(BlendFunction(BLEND_OVERLAY, v, 128), v);
        EXPECT_EQ(BlendFunction(BLEND_VIVID_LIGHT, 255, v), 255);
        EXPECT_EQ(BlendFunction(BLEND_VIVID_LIGHT, 0, v), 0);
        EXPECT_EQ(BlendFunction(BLEND_COLOR_DODGE, 255, v), v == 0 ? 0 : 255);
        EXPECT_EQ(BlendFunction(BLEND_SOFT_LIGHT, 128, v), v);
        for (int s = 0; s < 256; ++s) ASSERT_EQ(BlendModeTable(BLEND_OVERLAY)[256 * s + v], BlendFunction(BLEND_OVERLAY, s, v));
    }
    struct Case {
        int mode, s, d, expected;
    } cases[] = {
        {BLEND_SUBTRACT, 10, 30, 0},     {BLEND_SUBTRACT, 30, 10, 20},    // the layer minus the target
        {BLEND_OVERLAY, 0, 255, 253},    {BLEND_SOFT_LIGHT, 255, 32, 65}, // overlay's 512 - 2d; soft light's
        {BLEND_SOFT_LIGHT, 255, 33, 64}, {BLEND_SOFT_LIGHT, 0, 100, 36},  // jump at 32/33 and its -64
        {BLEND_SOFT_LIGHT, 0, 10, 0},    {BLEND_MULTIPLY, 127, 200, 99},
        {BLEND_EXCLUSION, 255, 255, 0},  {BLEND_COLOR_BURN, 0, 254, 0},
        {BLEND_VIVID_LIGHT, 64, 128, 1}, {BLEND_VIVID_LIGHT, 192, 100, 202},
        {BLEND_PIN_LIGHT, 10, 100, 20},  {BLEND_PIN_LIGHT, 200, 100, 145},
        {BLEND_LINEAR_LIGHT, 0, 100, 0}, {BLEND_DIFFERENCE, 50, 30, 20},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BlendFunction(c.mode, c.s, c.d), c.expected) << c.mode << " " << c.s << " " << c.d;
        EXPECT_EQ(BlendModeTable(c.mode)[256 * c.s + c.d], c.expected) << c.mode;
    }
}

// 64-bit FNV-1a of a table's bytes.
uint64_t Digest(const void* table, size_t size) {
    uint64_t hash = 0xcbf29ce484222325ull;
    const auto* bytes = static_cast<const uint8_t*>(table);
    for (size_t i = 0; i < size; ++i) hash = (hash ^ bytes[i]) * 0x100000001b3ull;
    return hash;
}

// The whole of every table keeps its bytes: every entry is its formula's value (BlendFunction is
// checked against worked values above), and the digests pin the tables as first built. Only
// modes 1..18 have tables.
TEST_F(BlendTablesTest, TablesHoldTheFormulasByteForByte) {
    for (int mode : {-1, 0, 19}) EXPECT_EQ(BlendModeTable(mode), nullptr) << mode;
    for (int mode = 1; mode < BLEND_MODE_COUNT; ++mode) {
        const uint8_t* table = BlendModeTable(mode);
        for (int s = 0; s < 256; ++s) {
            for (int d = 0; d < 256; ++d) {
                ASSERT_EQ(table[256 * s + d], BlendFunction(mode, s, d)) << mode << " " << s << " " << d;
            }
        }
    }
    for (int j = 0; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) ASSERT_EQ(g_divTable[j][i], j == 0 ? 0 : 256 * i / j) << j << " " << i;
    }
    const uint64_t expected[BLEND_MODE_COUNT - 1] = {
        0x542729fc66b23fa5ull, 0x085b3cc2972052a5ull, 0x0203082d484e5377ull,
        0x61e72e02ca05f3feull, 0xe65ff6e714740667ull, 0xe169e63a8f900c25ull, 0x0ed7c3baf1e36d25ull,
        0x805bd5e03662c225ull, 0x445cc81cd36e36cdull, 0x1b5f048a97312e4full, 0x8f45e295b2c92cedull,
        0x4262196b3676bd05ull, 0xcc1ae8655c6498a5ull, 0xe49829edb5d8e5bbull, 0x66bbac3f295f4257ull,
        0x0ca9d50d5da7b09eull, 0x1e4b4fc7348c4625ull, 0x4a1d3317de742a25ull,
    };
    for (int mode = 1; mode < BLEND_MODE_COUNT; ++mode) {
        EXPECT_EQ(Digest(BlendModeTable(mode), 256 * 256), expected[mode - 1]) << mode;
    }
    EXPECT_EQ(Digest(g_divTable.data(), sizeof g_divTable), 0x5372b1ededb9f3c4ull);
}

TEST_F(BlendTablesTest, RuleWeights) {
    BuildRuleWeights(128, 256, 256);  // hard edge
    EXPECT_EQ(g_ruleWeights[127], 0);
    EXPECT_EQ(g_ruleWeights[128], 256);
    BuildRuleWeights(128, 64, 256);  // base -3968
    EXPECT_EQ(g_ruleWeights[255], 256);
    EXPECT_EQ(g_ruleWeights[0], -3967);
    BuildRuleWeights(128, 64, 128);
    EXPECT_EQ(g_ruleWeights[255], 128);
    EXPECT_EQ(g_ruleWeights[0], -1984);
}

TEST_F(BlendTablesTest, SlotGuard) {
    EXPECT_EQ(BlendSlot(0, 255), 0);
    EXPECT_EQ(BlendSlot(0, 256), 1);
    EXPECT_EQ(BlendSlot(18, 256), 37);
    for (auto [mode, opacity] : {std::pair{19, 0}, {-1, 0}, {0, 257}, {0, -1}, {255, 256}}) {
        EXPECT_EQ(BlendSlot(mode, opacity), -1) << mode << " " << opacity;
    }
    for (int slot : {38, 39}) {
        EXPECT_EQ(g_blendOps[slot], nullptr);
        EXPECT_EQ(g_blendAlphaOps[slot], nullptr);
        EXPECT_EQ(g_blendMaskOps[slot], nullptr);
        EXPECT_EQ(g_blendMaskAlphaOps[slot], nullptr);
    }
    for (int slot = 0; slot < 38; ++slot) {
        EXPECT_NE(g_blendOps[slot], nullptr);
        EXPECT_NE(g_blendAlphaOps[slot], nullptr);
        EXPECT_NE(g_blendMaskOps[slot], nullptr);
        EXPECT_EQ(g_blendMaskAlphaOps[slot] == nullptr, slot % 2 == 1) << slot;
    }
}

// One pixel (b, g, r, a) of the layer over one of the target through a table slot.
Row Blend(BlendKernel kernel, Row dst, const Row& src, int o) {
    kernel(dst.data(), src.data(), o, dst.size());
    return dst;
}

TEST_F(BlendTablesTest, Kernels_AsTheCompositorCallsThem) {
    struct Case {
        const char* what;
        BlendKernel kernel;
        Row dst, src;
        int o;
        Row expected;
    } cases[] = {
        // Multiply at full opacity takes the pixel kernel's (d * (s + 1)) >> 8; below it the table.
        {"multiply full", g_blendOps[BlendSlot(BLEND_MULTIPLY, 256)], {200, 200, 9, 9}, {127, 127, 255, 0}, 256, {100, 100, 9, 0}},
        {"multiply 255", g_blendOps[BlendSlot(BLEND_MULTIPLY, 255)], {200, 50, 9, 9}, {255, 255, 255, 255}, 255, {200, 50, 9, 9}},
        // Difference below full opacity divides toward zero: F - d = -10 gives -5, -1 gives 0.
        {"difference 128", g_blendOps[BlendSlot(BLEND_DIFFERENCE, 128)], {30, 30, 30, 30}, {50, 1, 10, 30}, 128, {25, 30, 25, 15}},
        // The plain variants change the alpha byte, the alpha variants keep it.
        {"lighten 128", g_blendOps[BlendSlot(BLEND_LIGHTEN, 128)], {0, 0, 0, 0}, {200, 200, 200, 200}, 128, {100, 100, 100, 100}},
        {"lighten alpha", g_blendAlphaOps[BlendSlot(BLEND_LIGHTEN, 256)], {0, 0, 0, 9}, {200, 200, 200, 127}, 256, {100, 100, 100, 9}},
        {"lighten alpha 128", g_blendAlphaOps[BlendSlot(BLEND_LIGHTEN, 128)], {0, 0, 0, 9}, {200, 200, 200, 255}, 128, {100, 100, 100, 9}},
        {"overlay full", g_blendOps[BlendSlot(BLEND_OVERLAY, 256)], {255, 128, 0, 255}, {0, 77, 200, 0}, 256, {253, 77, 0, 253}},
        {"normal full", g_blendOps[BlendSlot(BLEND_NORMAL, 256)], {1, 2, 3, 4}, {5, 6, 7, 8}, 256, {5, 6, 7, 8}},
    };
    for (const Case& c : cases) EXPECT_EQ(Blend(c.kernel, c.dst, c.src, c.o), c.expected) << c.what;
}

TEST_F(BlendTablesTest, RuleKernels) {
    const Row target = {0, 0, 0, 7, 0, 0, 0, 7};
    const Row layer = {255, 255, 255, 255, 255, 255, 255, 255};
    const Row mask = {127, 0, 0, 0, 128, 0, 0, 0};  // blue bytes below and at the edge
    BuildRuleWeights(128, 256, 256);                // weights 0 and 256
    struct Case {
        const char* what;
        MaskBlendKernel kernel;
        Row expected;
    } cases[] = {
        {"lighten rule", g_blendMaskOps[BlendSlot(BLEND_LIGHTEN, 255)], {0, 0, 0, 7, 255, 255, 255, 7}},
        // Rule and alpha weigh by a + 1, except mode 0, which weighs by a.
        {"lighten rule alpha", g_blendMaskAlphaOps[2 * BLEND_LIGHTEN], {0, 0, 0, 7, 255, 255, 255, 7}},
        {"normal rule alpha", g_blendMaskAlphaOps[2 * BLEND_NORMAL], {0, 0, 0, 7, 254, 254, 254, 7}},
        {"normal rule", g_blendMaskOps[BlendSlot(BLEND_NORMAL, 255)], {0, 0, 0, 7, 255, 255, 255, 7}},
    };
    for (const Case& c : cases) {
        Row d = target;
        c.kernel(d.data(), layer.data(), mask.data(), 128, 256, d.size());
        EXPECT_EQ(d, c.expected) << c.what;
    }
    // A weight of 1 leaves the pixel, where d + (((F - d) * 1) >> 8) would lower it.
    BuildRuleWeights(128, 256, 1);
    ASSERT_EQ(g_ruleWeights[200], 1);
    Row d = {9, 9, 9, 9};
    g_blendMaskOps[BlendSlot(BLEND_DARKEN, 1)](d.data(), Row{0, 0, 0, 0}.data(), Row{200, 200, 200, 200}.data(), 128, 256, 4);
    EXPECT_EQ(d, (Row{9, 9, 9, 9}));
}

}  // namespace
