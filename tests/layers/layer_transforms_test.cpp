// The pixel transforms between layers, on small layers built pixel by pixel.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "compose/pixel_ops.h"
#include "core/errors.h"
#include "layers/compositor.h"
#include "layers/layer_fixture.h"
#include "layers/layer_transforms.h"
#include "platform/platform.h"

namespace {

constexpr uint32_t BLACK = 0xFF000000u;

class LayerTransformTest : public LayerTest {
protected:
    // A leaf of width × height holding the pixels (row by row); an empty list gives a layer
    // without a picture, as #2 makes layer A.
    TreeNode* Make(const char* name, int width, int height, const std::vector<uint32_t>& pixels, int opacity = 256) {
        char path[OBJECT_PATH_SIZE];
        EXPECT_EQ(NormalizeObjectPath(path, name, g_layerBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
        LayerObject* object = NewLayerObject(node);
        object->opacity = static_cast<int16_t>(opacity);
        if (pixels.empty()) return node;
        object->width = width;
        object->height = height;
        object->pixels = AllocLayerPixels(nullptr, width, height, nullptr);
        std::memcpy(object->pixels, pixels.data(), 4 * pixels.size());
        return node;
    }
    // Numbered opaque pixels 0xFF0000nn, n = 1 + index, so every pixel differs.
    static std::vector<uint32_t> Numbered(int count) {
        std::vector<uint32_t> p(count);
        for (int i = 0; i < count; ++i) p[i] = BLACK | static_cast<uint32_t>(i + 1);
        return p;
    }
    static std::vector<uint32_t> Pixels(const TreeNode* node) {
        const LayerObject* o = LayerOf(node);
        std::vector<uint32_t> p(static_cast<size_t>(o->width) * o->height);
        std::memcpy(p.data(), o->pixels, 4 * p.size());
        return p;
    }
};

TEST_F(LayerTransformTest, PasteWritesOnlyTheOverlapWhereverTheSourceLies) {
    struct Case {
        int x, y;
        std::vector<uint32_t> expected;  // the 4 × 3 destination; 0 stands for "unchanged black"
    };
    // The source is 3 × 2 (pixels 1..6).
    const Case cases[] = {
        {-1, -1, {5, 6, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2, 2, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}},
        {0, 0, {1, 2, 3, 0, 4, 5, 6, 0, 0, 0, 0, 0}},
        {-3, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {2000000000, 0, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        Restart();
        m_root = BuildLayerTree(640, 480);
        TreeNode* source = Make("s", 3, 2, Numbered(6));
        TreeNode* destination = Make("d", 4, 3, std::vector<uint32_t>(12, BLACK));
        ASSERT_EQ(PasteLayerOver(source, destination, c.x, c.y), 0);
        std::vector<uint32_t> expected;
        for (uint32_t e : c.expected) expected.push_back(BLACK | e);
        EXPECT_EQ(Pixels(destination), expected);
        EXPECT_EQ(LayerOf(destination)->hasAlpha, 1);
    }
}

TEST_F(LayerTransformTest, PasteOpacityChoosesTheKernelAndZeroChangesNothing) {
    const std::vector<uint32_t> under = {0x80102030u, 0xFF405060u, 0x00000000u};
    const std::vector<uint32_t> over = {0x80F0E0D0u, 0x40FFFFFFu, 0xFF123456u};
    // Opacity 0: not even the flag.
    TreeNode* source = Make("s", 3, 1, over, 0);
    TreeNode* destination = Make("d", 3, 1, under);
    ASSERT_EQ(PasteLayerOver(source, destination, 0, 0), 0);
    EXPECT_EQ(Pixels(destination), under);
    EXPECT_EQ(LayerOf(destination)->hasAlpha, 0);
    // The scaled paste sets the flag also at opacity 0, and weights the destination's opacity.
    LayerOf(destination)->opacity = 128;
    ASSERT_EQ(PasteLayerOverScaled(source, destination, 0, 0), 0);
    EXPECT_EQ(LayerOf(destination)->hasAlpha, 1);
    std::vector<uint32_t> expected = under;
    g_pixelOps.overBothScaled(reinterpret_cast<uint8_t*>(expected.data()), reinterpret_cast<const uint8_t*>(over.data()),
                              128, 0, 12);
    EXPECT_EQ(Pixels(destination), expected);

    struct Case {
        int sourceOpacity;
        bool scaled;
    };
    for (const Case c : {Case{100, false}, Case{256, false}, Case{300, false}, Case{256, true}, Case{77, true}}) {
        SCOPED_TRACE(std::to_string(c.sourceOpacity) + (c.scaled ? " scaled" : ""));
        std::memcpy(LayerOf(destination)->pixels, under.data(), 12);
        LayerOf(source)->opacity = static_cast<int16_t>(c.sourceOpacity);
        std::vector<uint32_t> want = under;
        auto* w = reinterpret_cast<uint8_t*>(want.data());
        const auto* s = reinterpret_cast<const uint8_t*>(over.data());
        const int k = c.sourceOpacity > 256 ? 256 : c.sourceOpacity;
        if (c.scaled) {
            ASSERT_EQ(PasteLayerOverScaled(source, destination, 0, 0), 0);
            if (k == 256) g_pixelOps.overDstScaled(w, s, 128, 12);
            else g_pixelOps.overBothScaled(w, s, 128, k, 12);
        } else {
            ASSERT_EQ(PasteLayerOver(source, destination, 0, 0), 0);
            if (k == 256) g_pixelOps.over(w, s, 12);
            else g_pixelOps.overOpacity(w, s, k, 12);
        }
        EXPECT_EQ(Pixels(destination), want);
    }
}

// A layer pasted onto itself, or compared with itself, at an offset reads its pixels as they were
// before the call, never the ones the call already wrote.
TEST_F(LayerTransformTest, AnOperationOnItsOwnBufferReadsTheOriginal) {
    TreeNode* node = Make("s", 3, 2, Numbered(6));
    ASSERT_EQ(PasteLayerOver(node, node, 1, 1), 0);
    EXPECT_EQ(Pixels(node), (std::vector<uint32_t>{BLACK | 1, BLACK | 2, BLACK | 3, BLACK | 4, BLACK | 1, BLACK | 2}));

    // Two nodes sharing one picture, as #1 makes them.
    TreeNode* other = Make("t", 1, 1, {});
    FreeLayerObject(LayerOf(other));
    other->payload = nullptr;
    SetNodeLayerObject(other, LayerOf(node));
    std::memcpy(LayerOf(node)->pixels, Numbered(6).data(), 24);
    ASSERT_EQ(KeepChangedPixels(node, other, 1, 0), 0);
    EXPECT_EQ(Pixels(node), (std::vector<uint32_t>{BLACK | 1, BLACK | 1, BLACK | 2, BLACK | 4, BLACK | 4, BLACK | 5}));

    // The cross-fade writing into its own b.
    std::memcpy(LayerOf(node)->pixels, Numbered(6).data(), 24);
    TreeNode* a = Make("a", 3, 2, std::vector<uint32_t>(6, 0xFFFFFFFFu));
    ASSERT_EQ(CrossFadeLayers(a, node, node, 1, 0, 255), 0);
    EXPECT_EQ(Pixels(node), (std::vector<uint32_t>{BLACK | 1, BLACK | 1, BLACK | 2, BLACK | 4, BLACK | 4, BLACK | 5}));
}

TEST_F(LayerTransformTest, CrossFadeWeightsAndClipsToTheSmallerLayer) {
    const std::vector<uint32_t> aPixels = {0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu,
                                           0xFF0000FFu, 0xFF0000FFu, 0xFF0000FFu};
    TreeNode* a = Make("a", 3, 2, aPixels);
    TreeNode* b = Make("b", 2, 1, {0x00FF0000u, 0x00FF0000u});  // smaller than a
    TreeNode* destination = Make("d", 4, 3, std::vector<uint32_t>(12, BLACK));
    // A factor above 255 and a negative one (read unsigned) both give b whole.
    for (int factor : {255, 300, -1}) {
        SCOPED_TRACE(factor);
        std::memcpy(LayerOf(destination)->pixels, std::vector<uint32_t>(12, BLACK).data(), 48);
        ASSERT_EQ(CrossFadeLayers(a, b, destination, 1, 1, factor), 0);
        std::vector<uint32_t> expected(12, BLACK);
        expected[5] = expected[6] = 0x00FF0000u;
        EXPECT_EQ(Pixels(destination), expected);
        EXPECT_EQ(LayerOf(destination)->hasAlpha, 1);
    }
    // Halfway, at a negative offset: column 0 of the destination from a's and b's column 1.
    ASSERT_EQ(CrossFadeLayers(a, b, destination, -1, 0, 127), 0);
    uint32_t want = 0;
    const uint32_t bPixel = 0x00FF0000u;
    g_pixelOps.lerp2(reinterpret_cast<uint8_t*>(&want), reinterpret_cast<const uint8_t*>(&aPixels[1]),
                     reinterpret_cast<const uint8_t*>(&bPixel), 128, 4);
    EXPECT_EQ(Pixels(destination)[0], want);
    EXPECT_EQ(Pixels(destination)[1], BLACK);
}

TEST_F(LayerTransformTest, KeepChangedAndKeepEqualPixels) {
    const std::vector<uint32_t> picture = {0xFF000001u, 0xFF000002u, 0x80000003u, 0xFF000004u};
    std::vector<uint32_t> changed = picture;
    changed[1] = 0xFF0000AAu;
    struct Case {
        bool keepEqual;
        int x;
        std::vector<uint32_t> destination, expected;
    };
    const Case cases[] = {
        // Onto its own copy: all gone, or all kept.
        {false, 0, picture, {0, 0, 0, 0}},
        {true, 0, picture, picture},
        // One pixel differs.
        {false, 0, changed, {0, 0xFF000002u, 0, 0}},
        {true, 0, changed, {0xFF000001u, 0, 0x80000003u, 0xFF000004u}},
        // Placed one column to the right: the first column is outside the overlap and stays.
        {false, 1, picture, {0xFF000001u, 0xFF000001u, 0x80000003u, 0x80000003u}},
        {true, 1, picture, {0xFF000001u, 0, 0x80000003u, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.keepEqual) + " " + std::to_string(c.x));
        Restart();
        m_root = BuildLayerTree(640, 480);
        TreeNode* source = Make("s", 2, 2, picture);
        TreeNode* destination = Make("d", 2, 2, c.destination);
        ASSERT_EQ((c.keepEqual ? KeepEqualPixels : KeepChangedPixels)(source, destination, c.x, 0), 0);
        EXPECT_EQ(Pixels(destination), c.expected);
        EXPECT_EQ(LayerOf(destination)->hasAlpha, 1);
    }
}

TEST_F(LayerTransformTest, TrimCutsTheChosenSidesToTheVisiblePixels) {
    std::vector<uint32_t> picture(10 * 10, 0x00FFFFFFu);
    picture[7 * 10 + 5] = 0xFF123456u;
    picture[8 * 10 + 6] = 0x01654321u;
    struct Case {
        int sides;
        int width, height;
        uint32_t topLeft;
    };
    const Case cases[] = {
        {15, 2, 2, 0xFF123456u},        // the box (5, 7)..(6, 8)
        {0, 10, 10, 0x00FFFFFFu},       // a same-size copy
        {8 | 2, 5, 3, 0xFF123456u},     // top and left move
        {4 | 1, 7, 9, 0x00FFFFFFu},     // bottom and right move
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.sides);
        Restart();
        m_root = BuildLayerTree(640, 480);
        TreeNode* node = Make("s", 10, 10, picture);
        LayerOf(node)->hasAlpha = 1;
        TreeNode* other = Make("o", 1, 1, {});
        ASSERT_EQ(TrimLayer(node, other, 1, c.sides), 0);
        const LayerObject* o = LayerOf(other);
        EXPECT_EQ(o->width, c.width);
        EXPECT_EQ(o->height, c.height);
        EXPECT_EQ(Pixel(o, 0, 0), c.topLeft);
        EXPECT_EQ(o->hasAlpha, 1);
        // Without the into-other flag the layer itself is cut; its source stays for the other.
        ASSERT_EQ(TrimLayer(node, other, 0, c.sides), 0);
        EXPECT_EQ(Pixels(node), Pixels(other));
    }
}

TEST_F(LayerTransformTest, TrimWithoutAVisiblePixelOrIntoALayerOfTheSameSize) {
    TreeNode* blank = Make("s", 4, 3, std::vector<uint32_t>(12, 0x00808080u));
    for (int sides : {1, 2, 4, 8, 15}) {
        ASSERT_EQ(TrimLayer(blank, nullptr, 0, sides), 0);
        EXPECT_EQ(LayerOf(blank)->width, 4);
        EXPECT_EQ(LayerOf(blank)->height, 3);
    }
    // Into an other layer of the result's size: its buffer is written where it is.
    std::vector<uint32_t> picture(12, 0);
    picture[5] = 0xFF000005u;
    picture[6] = 0xFF000006u;
    TreeNode* source = Make("t", 4, 3, picture);
    TreeNode* other = Make("o", 2, 1, {1, 2});
    const uint8_t* buffer = LayerOf(other)->pixels;
    ASSERT_EQ(TrimLayer(source, other, 1, 15), 0);
    EXPECT_EQ(LayerOf(other)->pixels, buffer);
    EXPECT_EQ(Pixels(other), (std::vector<uint32_t>{0xFF000005u, 0xFF000006u}));
    EXPECT_EQ(LayerOf(other)->hasAlpha, 0);
}

TEST_F(LayerTransformTest, ExtendGrowsOrCropsTheCanvas) {
    std::vector<uint32_t> picture(100 * 100);
    for (int i = 0; i < 100 * 100; ++i) picture[i] = BLACK | static_cast<uint32_t>(i % 100);
    TreeNode* node = Make("s", 100, 100, picture);
    ASSERT_EQ(ExtendLayerCanvas(node, nullptr, 0, 10, 10, 0, 0), 0);
    const LayerObject* o = LayerOf(node);
    ASSERT_EQ(o->width, 120);
    ASSERT_EQ(o->height, 100);
    EXPECT_EQ(o->hasAlpha, 1);
    for (int y : {0, 99}) {
        for (int x : {0, 9, 110, 119}) EXPECT_EQ(Pixel(o, x, y), KEY_COLOUR) << x << "," << y;
        EXPECT_EQ(Pixel(o, 10, y), BLACK | 0u);
        EXPECT_EQ(Pixel(o, 109, y), BLACK | 99u);
    }
    // A negative margin crops and keeps the flag; into another layer, at the top and bottom.
    LayerOf(node)->hasAlpha = 0;
    TreeNode* other = Make("o", 1, 1, {});
    ASSERT_EQ(ExtendLayerCanvas(node, other, 1, -10, 0, -1, 2), 0);
    const LayerObject* result = LayerOf(other);
    ASSERT_EQ(result->width, 110);
    ASSERT_EQ(result->height, 101);
    EXPECT_EQ(result->hasAlpha, 1);  // the bottom margin adds key-colour rows
    EXPECT_EQ(Pixel(result, 0, 0), BLACK | 0u);  // source column 10
    EXPECT_EQ(Pixel(result, 0, 98), BLACK | 0u);
    EXPECT_EQ(Pixel(result, 0, 99), KEY_COLOUR);
    ASSERT_EQ(ExtendLayerCanvas(node, nullptr, 0, -10, 0, 0, 0), 0);
    EXPECT_EQ(LayerOf(node)->width, 110);
    EXPECT_EQ(LayerOf(node)->hasAlpha, 0);
}

TEST_F(LayerTransformTest, ExtendRefusesSizesItCannotMake) {
    TreeNode* node = Make("s", 100, 100, std::vector<uint32_t>(100 * 100, BLACK));
    const uint8_t* buffer = LayerOf(node)->pixels;
    // Nothing left of the width.
    ClearMessageBoxRecords();
    EXPECT_EQ(ExtendLayerCanvas(node, nullptr, 0, -60, -40, 0, 0), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Utf8ToCp932("リサイズ後のサイズが不正です。"));
    EXPECT_EQ(TakeCode(), 0);
    // A bottom margin whose buffer no memory holds (and whose sum does not fit 32 bits), and a
    // width past 8192: the size box and 100010.
    using Margins = std::array<int32_t, 4>;
    for (const Margins& margins : {Margins{0, 0, 0, 2147483647}, Margins{0, 0, 2147483647, 2147483647},
                                   Margins{8092, 0, 0, 70000}, Margins{8000, 93, 0, 0}}) {
        ClearMessageBoxRecords();
        EXPECT_EQ(ExtendLayerCanvas(node, nullptr, 0, margins[0], margins[1], margins[2], margins[3]), -1);
        EXPECT_EQ(TakeCode(), 100010);
        ASSERT_FALSE(g_recordedMessageBoxes.empty());
        EXPECT_EQ(g_recordedMessageBoxes[0].text.find(Utf8ToCp932("ＣＧサイズが大きすぎます。")), 0u);
    }
    EXPECT_EQ(LayerOf(node)->pixels, buffer);
    EXPECT_EQ(LayerOf(node)->width, 100);
    EXPECT_EQ(LayerOf(node)->height, 100);
}

// A layer without pixels (layer A as #2 makes it) is nothing to read and nothing to write.
TEST_F(LayerTransformTest, ALayerWithoutPixelsIsNothingToReadOrWrite) {
    TreeNode* empty = Make("e", 1, 1, {});
    TreeNode* full = Make("f", 2, 2, {1, 2, 3, 4});
    const std::vector<uint32_t> before = Pixels(full);
    for (TreeNode* source : {empty, full}) {
        TreeNode* destination = source == empty ? full : empty;
        EXPECT_EQ(PasteLayerOver(source, destination, 0, 0), 0);
        EXPECT_EQ(PasteLayerOverScaled(source, destination, 0, 0), 0);
        EXPECT_EQ(CrossFadeLayers(source, destination, destination, 0, 0, 100), 0);
        EXPECT_EQ(CrossFadeLayers(full, full, empty, 0, 0, 100), 0);
        EXPECT_EQ(KeepChangedPixels(source, destination, 0, 0), 0);
        EXPECT_EQ(KeepEqualPixels(source, destination, 0, 0), 0);
    }
    EXPECT_EQ(Pixels(full), before);
    EXPECT_EQ(LayerOf(empty)->pixels, nullptr);
    EXPECT_EQ(TrimLayer(empty, full, 1, 15), 0);
    EXPECT_EQ(Pixels(full), before);
    // Extending a layer without pixels gives a canvas of the key colour.
    EXPECT_EQ(ExtendLayerCanvas(empty, nullptr, 0, 1, 0, 0, 0), 0);
    EXPECT_EQ(LayerOf(empty)->width, 2);
    EXPECT_EQ(Pixel(LayerOf(empty), 1, 0), KEY_COLOUR);
}

TEST_F(LayerTransformTest, SpriteRequestRecordsTheDestination) {
    TreeNode* source = Make("s", 2, 2, {1, 2, 3, 4});
    TreeNode* destination = Make("d", 3, 5, std::vector<uint32_t>(15, 0));
    LayerObject* d = LayerOf(destination);
    d->gpuTransform[4] = 250;
    d->gpuTransform[5] = -75;
    d->gpuMipLevels = 3;
    d->gpuMaxTileWidth = 512;
    d->gpuMaxTileHeight = 256;
    ASSERT_EQ(PasteSpriteRequest(source, destination), 0);
    EXPECT_EQ(g_pasteSprite.transform[0], 250.0f);
    EXPECT_EQ(g_pasteSprite.transform[1], -75.0f);
    EXPECT_EQ(g_pasteSprite.width, 3);
    EXPECT_EQ(g_pasteSprite.height, 5);
    EXPECT_EQ(g_pasteSprite.mipLevels, 3);
    EXPECT_EQ(g_pasteSprite.maxTileWidth, 512);
    EXPECT_EQ(g_pasteSprite.maxTileHeight, 256);
    EXPECT_EQ(g_pasteSprite.source, LayerOf(source));
    EXPECT_EQ(g_pasteSprite.destination, d);
    EXPECT_EQ(PasteSpriteRequest(source, nullptr), -1);
}

}  // namespace
