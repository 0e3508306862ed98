// Layer objects: the pixel allocator, image loading, lookups, shared pictures, swaps and frees.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/engine.h"
#include "core/files.h"
#include "platform/platform.h"
#include "support/bmp_writer.h"
#include "layers/layer_fixture.h"

namespace {

TEST_F(LayerTest, PixelBuffersHoldASpareRowAndPixelAndRefuseBadSizes) {
    uint8_t* buffer = AllocLayerPixels(nullptr, 3, 2, nullptr);
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
    EXPECT_EQ(LayerPixelBytes(3, 2), 4u * 3 * 3 + 4);
    for (int i = 0; i < 24; ++i) buffer[i] = static_cast<uint8_t>(i + 1);
    // A resize keeps what fits; the new spare row and pixel are zero.
    buffer = AllocLayerPixels(buffer, 3, 4, nullptr);
    ASSERT_NE(buffer, nullptr);
    for (int i = 0; i < 24; ++i) EXPECT_EQ(buffer[i], i + 1);
    for (uint64_t i = 4 * 3 * 4; i < LayerPixelBytes(3, 4); ++i) EXPECT_EQ(buffer[i], 0) << i;
    std::free(buffer);
    EXPECT_EQ(TakeCode(), 0);

    struct Case {
        int64_t width, height;
        const char* fileName;
        int code;
        const char* box;
    } cases[] = {
        {8192, 1, nullptr, 0, nullptr},
        {8193, 5, nullptr, 100010, "ＣＧサイズが大きすぎます。X=8193, Y=5"},
        // Sizes from a damaged file header never reach the heap as a wrapped small size.
        {16, 0, nullptr, 104030, "X = 16, MEMSIZE = 0"},
        {16, -1, "a.bmp", 100010, "X = 16, MEMSIZE = 0"},
        {8192, int64_t{1} << 31, "a.bmp", 100010, "X = 8192, MEMSIZE = 0"},
        {8192, 0x7FFFFFFF, nullptr, 104030, "X = 8192, MEMSIZE = 0"},
        {-4, 4, nullptr, 104030, "X = -4, MEMSIZE = 0"},
    };
    for (const Case& c : cases) {
        ClearMessageBoxRecords();
        uint8_t* p = AllocLayerPixels(nullptr, c.width, c.height, c.fileName);
        EXPECT_EQ(p != nullptr, c.code == 0) << c.width << " x " << c.height;
        std::free(p);
        EXPECT_EQ(TakeCode(), c.code) << c.width << " x " << c.height;
        if (c.box) {
            ASSERT_GE(g_recordedMessageBoxes.size(), 1u);
            EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis(c.box));
            EXPECT_EQ(g_recordedMessageBoxes[0].caption, "");
        }
    }
}

// A group's picture: every byte zero, whether the buffer is new (small from the heap, large from
// the system) or an old, drawn one grown or cut; a refused size keeps the old buffer.
TEST_F(LayerTest, ClearedPixelBuffersAreZeroWhetherNewOrReused) {
    // Freed drawn buffers first, so that a small new buffer may reuse their bytes.
    for (int i = 0; i < 4; ++i) {
        uint8_t* used = AllocLayerPixels(nullptr, 16, 16, nullptr);
        std::memset(used, 0xAB, LayerPixelBytes(16, 16));
        std::free(used);
    }
    struct Case {
        int64_t oldWidth, oldHeight;  // 0: no old buffer
        int64_t width, height;
    } cases[] = {
        {0, 0, 16, 16}, {0, 0, 3, 2}, {0, 0, 640, 480}, {16, 16, 16, 16}, {16, 16, 40, 30}, {40, 30, 5, 5}, {640, 480, 641, 480},
    };
    for (const Case& c : cases) {
        uint8_t* old = nullptr;
        if (c.oldWidth) {
            old = AllocLayerPixels(nullptr, c.oldWidth, c.oldHeight, nullptr);
            ASSERT_NE(old, nullptr);
            std::memset(old, 0xAB, LayerPixelBytes(c.oldWidth, c.oldHeight));
        }
        uint8_t* buffer = AllocClearedLayerPixels(old, c.width, c.height);
        ASSERT_NE(buffer, nullptr) << c.width << " x " << c.height;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(buffer) % 16, 0u);
        const uint64_t bytes = LayerPixelBytes(c.width, c.height);
        uint64_t nonZero = 0;
        for (uint64_t i = 0; i < bytes; ++i) nonZero += buffer[i] != 0;
        EXPECT_EQ(nonZero, 0u) << c.oldWidth << " x " << c.oldHeight << " to " << c.width << " x " << c.height;
        std::free(buffer);
    }
    EXPECT_EQ(TakeCode(), 0);

    uint8_t* old = AllocLayerPixels(nullptr, 4, 4, nullptr);
    std::memset(old, 0xAB, LayerPixelBytes(4, 4));
    EXPECT_EQ(AllocClearedLayerPixels(old, 8193, 5), nullptr);
    EXPECT_EQ(TakeCode(), 100010);
    EXPECT_EQ(AllocClearedLayerPixels(nullptr, 16, 0), nullptr);
    EXPECT_EQ(TakeCode(), 104030);
    EXPECT_EQ(old[LayerPixelBytes(4, 4) - 1], 0xAB);
    std::free(old);
}

TEST_F(LayerTest, LoadsImagesAndGivesTransparentPixelsTheKeyColour) {
    LayerObject* layer = NewLayerObject(CreateNamedNode(g_layerTreeRoot, "W0/pic", false, 1));
    ASSERT_NE(layer, nullptr);
    // No name, or a name that no source holds: a transparent 1 × 1 picture, no report.
    for (const char* name : {"", "nothing"}) {
        ASSERT_EQ(LoadImageIntoLayer(layer, name), 0) << name;
        EXPECT_EQ(layer->width, 1);
        EXPECT_EQ(layer->height, 1);
        EXPECT_EQ(Pixel(layer, 0, 0), 0x00808080u);
        EXPECT_EQ(TakeCode(), 0);
    }
    // 32 bits: alpha kept, alpha 0 becomes the key colour whatever its colour was.
    WriteFile("cg/a.bmp", MakeBmp(2, 2, 32, {0x00FF0000, 0x01FF0000, 0xFF123456, 0x00000000}));
    ASSERT_EQ(LoadImageIntoLayer(layer, "CG/A.bmp"), 0);
    EXPECT_EQ(layer->width, 2);
    EXPECT_EQ(layer->hasAlpha, 1);
    EXPECT_EQ(Pixel(layer, 0, 0), 0x00808080u);
    EXPECT_EQ(Pixel(layer, 1, 0), 0x01FF0000u);
    EXPECT_EQ(Pixel(layer, 0, 1), 0xFF123456u);
    EXPECT_EQ(Pixel(layer, 1, 1), 0x00808080u);
    // 24 bits: opaque, rows padded.
    WriteFile("b.bmp", MakeBmp(3, 1, 24, {0x010203, 0x040506, 0x070809}));
    ASSERT_EQ(LoadImageIntoLayer(layer, "b.bmp"), 0);
    EXPECT_EQ(layer->hasAlpha, 0);
    EXPECT_EQ(Pixel(layer, 2, 0), 0xFF070809u);

    // Damaged or foreign files are refused with their codes and leave the picture as it was.
    std::string shortRows = MakeBmp(4, 4, 32, std::vector<uint32_t>(16));
    shortRows.resize(shortRows.size() - 1);
    std::string topDown = MakeBmp(1, 1, 32, {0});
    topDown[22] = topDown[23] = topDown[24] = topDown[25] = '\xFF';
    struct Case {
        const char* name;
        std::string bytes;
        int code;
    } cases[] = {
        {"c.bmp", "XX" + std::string(60, '\0'), 100070},
        {"d.bmp", shortRows, 100080},
        {"e.bmp", topDown, 100092},
        {"f.bmp", MakeBmp(8193, 1, 24, std::vector<uint32_t>(8193)), 100091},
    };
    for (const Case& c : cases) {
        WriteFile(c.name, c.bytes);
        EXPECT_EQ(LoadImageIntoLayer(layer, c.name), -1) << c.name;
        EXPECT_EQ(TakeCode(), c.code) << c.name;
        EXPECT_EQ(layer->width, 3);
        EXPECT_EQ(Pixel(layer, 2, 0), 0xFF070809u);
    }

    // 16 bits has no decoder: the picture takes the file's size and nothing of its pixels, so
    // every pixel is the key colour and, without per-pixel alpha, the layer draws as an opaque
    // grey block.
    WriteFile("g.bmp", MakeBmp(5, 2, 16, std::vector<uint32_t>(10, 0xFFFFFFFF)));
    ASSERT_EQ(LoadImageIntoLayer(layer, "g.bmp"), 0);
    EXPECT_EQ(TakeCode(), 0);
    EXPECT_EQ(layer->width, 5);
    EXPECT_EQ(layer->height, 2);
    EXPECT_EQ(layer->hasAlpha, 0);
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 5; ++x) EXPECT_EQ(Pixel(layer, x, y), 0x00808080u) << x << "," << y;
    }
}

TEST_F(LayerTest, BuildsTheLayerTreeAndFindsNodesByKind) {
    EXPECT_STREQ(g_layerBasePath, "W0");
    ASSERT_EQ(m_root->parent, g_layerTreeRoot);
    EXPECT_EQ(LayerOf(g_layerTreeRoot)->width, 640);
    LayerObject* w0 = LayerOf(m_root);
    EXPECT_EQ(w0->width, 640);
    EXPECT_EQ(w0->height, 480);
    EXPECT_EQ(w0->fullRedraw, 1);
    EXPECT_EQ(w0->dirtyRect[2], 639);
    EXPECT_EQ(w0->dirtyRect[3], 479);
    EXPECT_EQ(Pixel(w0, 639, 479), 0u);

    // A group and a leaf of the same name are told apart by the kind.
    ASSERT_NE(CreateBlankLayer("W0/x", 2, 2, 1), nullptr);
    TreeNode* leaf = CreateNamedNode(g_layerTreeRoot, "W0/x", false, 1);
    ASSERT_NE(NewLayerObject(leaf), nullptr);
    EXPECT_EQ(FindLayerByPath(g_layerTreeRoot, "W0/x", 0), leaf);
    EXPECT_TRUE(FindLayerByPath(g_layerTreeRoot, "W0/x", 1)->isGroup);
    EXPECT_NE(FindLayerByPath(g_layerTreeRoot, "W0/x", 2), nullptr);
    EXPECT_EQ(FindLayerByPath(g_layerTreeRoot, "W0/y", 2), nullptr);
    EXPECT_EQ(TakeCode(), 0);
    EXPECT_EQ(FindLayerByPath(g_layerTreeRoot, "W0/none/y", 2), nullptr);
    EXPECT_EQ(TakeCode(), 100230);
}

TEST_F(LayerTest, SwapsNamesAndPlacesAndKeepsTheGroupBitWithTheNode) {
    TreeNode* a = CreateNamedNode(g_layerTreeRoot, "W0/a", false, 1);
    TreeNode* longer = CreateNamedNode(g_layerTreeRoot, "W0/longer", false, 5);
    ASSERT_TRUE(NewLayerObject(a) && NewLayerObject(longer));
    LayerOf(a)->x = 10;
    LayerOf(a)->opacity = 100;
    LayerOf(longer)->x = 20;
    EXPECT_EQ(Children(m_root), "a longer");
    SwapLayers(a, longer, 1);
    EXPECT_EQ(Children(m_root), "a longer");  // the nodes traded places and names
    EXPECT_EQ(Node("a"), longer);
    EXPECT_EQ(Node("longer"), a);
    EXPECT_EQ(a->nameHash, HashObjectName("longer", 6, false));
    EXPECT_EQ(LayerOf(a)->x, 20);          // mode 1: positions trade
    EXPECT_EQ(LayerOf(a)->opacity, 100);   // but nothing else
    SwapLayers(a, longer, 2);  // the names go back; mode 2 also trades the display properties
    EXPECT_EQ(Node("a"), a);
    EXPECT_EQ(LayerOf(a)->opacity, 256);

    // A leaf swapped with a group: each node's hash keeps its own kind, so a leaf lookup of the
    // name the group took finds nothing and deleting by it cannot orphan the group's children.
    ASSERT_NE(CreateBlankLayer("W0/g", 0, 0, 9), nullptr);
    TreeNode* group = Node("g/");
    ASSERT_NE(CreateBlankLayer("W0/g/child", 0, 0, 1), nullptr);
    SwapLayers(a, group, 0);
    EXPECT_EQ(Node("g"), a);
    EXPECT_EQ(Node("a/"), group);
    EXPECT_EQ(Node("a"), nullptr);
    EXPECT_NE(Node("a/child/"), nullptr);
    EXPECT_EQ(group->nameHash, HashObjectName("a", 1, true));
    EXPECT_EQ(a->nameHash, HashObjectName("g", 1, false));
}

TEST_F(LayerTest, FreeingClearsEveryReferenceAndSharedPicturesLiveOnWithTheirLastNode) {
    static TreeNode* s_windowRoot;
    static int s_messageCleared;
    s_windowRoot = m_root;
    s_messageCleared = 0;
    g_layerServices.clearWindowRootLayer = [](TreeNode* node) {
        if (s_windowRoot == node) s_windowRoot = nullptr;
    };
    g_layerServices.clearMessageTarget = [] { ++s_messageCleared; };
    LayerOf(m_root)->isWindowRoot = 1;

    TreeNode* first = CreateNamedNode(g_layerTreeRoot, "W0/first", false, 1);
    LayerObject* picture = NewLayerObject(first);
    ASSERT_EQ(LoadImageIntoLayer(picture, ""), 0);
    TreeNode* second = CreateNamedNode(g_layerTreeRoot, "W0/second", false, 2);
    EXPECT_EQ(ShareLayerObject(second, picture), picture);
    EXPECT_EQ(picture->refCount, 2u);
    picture->isMessageTarget = 1;
    g_gpuSceneLayer = picture;
    FreeLayerNode(first);
    EXPECT_EQ(s_messageCleared, 1);
    EXPECT_EQ(picture->refCount, 1u);
    EXPECT_EQ(g_gpuSceneLayer, picture);  // still drawn through the second node
    EXPECT_EQ(Pixel(picture, 0, 0), 0x00808080u);
    FreeLayerNode(second);  // the last node: the object goes (the sanitizer run checks the frees)
    EXPECT_EQ(g_gpuSceneLayer, nullptr);

    FreeLayerSubtree(m_root);
    EXPECT_EQ(s_windowRoot, nullptr);
    EXPECT_EQ(g_layerTreeRoot->childCount, 0u);
}

TEST_F(LayerTest, WindowFrameLayersAreReplacedWhole) {
    LayerObject* frame = nullptr;
    ASSERT_EQ(AllocWindowFrameLayer(&frame, 32, 16), 0);
    EXPECT_EQ(frame->width, 32);
    EXPECT_EQ(frame->visible, 1);
    EXPECT_EQ(frame->opacity, 256);
    EXPECT_EQ(frame->auxColour, 0x808080);
    ASSERT_EQ(AllocWindowFrameLayer(&frame, 8193, 16), 1);
    EXPECT_EQ(frame, nullptr);
    EXPECT_EQ(TakeCode(), 100010);
}

}  // namespace
