#include "gpu/textures.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gpu_fixture.h"
#include "layers/layer_transforms.h"
#include "platform/platform.h"

namespace {

class TexturesTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        StartGpuDevice();
        ASSERT_EQ(g_gpuDrawing.load(), 1);
        ASSERT_TRUE(BindGpuDevice());
    }
    // Every tile of the layer read back against the picture: its pixel where the picture reaches,
    // else `padding`.
    void ExpectTilesHold(const LayerObject* layer, uint32_t (*expected)(int x, int y), uint32_t padding) {
        for (int r = 0, top = 0; r < layer->gpuTileRows; top += layer->gpuTileHeights[r++]) {
            for (int c = 0, left = 0; c < layer->gpuTileColumns; left += layer->gpuTileWidths[c++]) {
                const int w = layer->gpuTileWidths[c], h = layer->gpuTileHeights[r];
                const std::vector<uint32_t> tile = ReadTexture(layer->textures[r * layer->gpuTileColumns + c], w, h);
                for (int y = 0; y < h; ++y) {
                    for (int x = 0; x < w; ++x) {
                        const bool inside = left + x < layer->width && top + y < layer->height;
                        ASSERT_EQ(tile[y * w + x], inside ? expected(left + x, top + y) : padding)
                            << "tile " << r << "," << c << " pixel " << x << "," << y;
                    }
                }
            }
        }
    }
};

TEST(ChooseTileSizes, PowersOfTwoCappedByTheDeviceTheSettingsAndTheCaller) {
    struct Case {
        int32_t length, device, settings, caller;
        std::vector<int32_t> sizes;
    } cases[] = {
        {640, 16384, 512, 512, {512, 128}},
        {480, 16384, 256, 256, {256, 256}},
        {700, 16384, 512, 0, {512, 256}},
        {10, 16384, 0, 0, {16}},
        {1024, 2048, 0, 0, {1024}},
        {8193, 0, 0, 0, {8192, 16}},
        {600, 256, 512, 0, {256, 256, 128}},
        {496, 0, 0, 16, std::vector<int32_t>(31, 16)},
        {0, 0, 0, 0, {}},
    };
    for (const Case& c : cases) {
        int32_t sizes[32], rest = -1;
        const int count = ChooseTileSizes(c.length, c.device, c.settings, c.caller, sizes, &rest);
        EXPECT_EQ(std::vector<int32_t>(sizes, sizes + std::max(count, 0)), c.sizes) << c.length;
        EXPECT_EQ(rest, 0);
    }
    // A 32nd tile is refused, also when it would end exactly at the far side.
    int32_t sizes[32], rest = 0;
    EXPECT_EQ(ChooseTileSizes(8192, 0, 256, 0, sizes, &rest), -1);
    EXPECT_EQ(rest, 0);
    EXPECT_EQ(ChooseTileSizes(8200, 0, 256, 0, sizes, &rest), -1);
    EXPECT_EQ(rest, 8);
}

TEST_F(TexturesTest, AnUploadCutsThePictureIntoTilesPaddedWithTheKeyColour) {
    // 40 x 20 under limits of 32 x 16: columns 32 and 16 (8 padded), rows 16 and 16 (12 padded).
    LayerObject* layer = MakeGpuLayer("W0/sprite", 40, 20);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(PasteSprite(layer, 2, 32, 16), 0);
    EXPECT_EQ(layer->gpuTileColumns, 2);
    EXPECT_EQ(layer->gpuTileRows, 2);
    EXPECT_EQ(layer->gpuTileWidths[0], 32);
    EXPECT_EQ(layer->gpuTileWidths[1], 16);
    EXPECT_EQ(layer->gpuTileHeights[0], 16);
    EXPECT_EQ(layer->gpuTileHeights[1], 16);
    EXPECT_EQ(layer->gpuTransform[4], 20);
    EXPECT_EQ(layer->gpuTransform[5], 10);
    EXPECT_EQ(layer->gpuMipLevels, 2);
    EXPECT_EQ(layer->gpuMaxTileWidth, 32);
    EXPECT_EQ(layer->gpuMaxTileHeight, 16);
    EXPECT_EQ(g_pasteSprite.width, 0);
    EXPECT_EQ(g_pasteSprite.transform[0], 0.0f);
    EXPECT_EQ(layer->textures[4], 0u);
    ExpectTilesHold(layer, PatternPixel, g_keyColour);
    // Tiles inside the picture went up along its rows; later uploads read their own rows again.
    GLint rowLength = -1;
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &rowLength);
    EXPECT_EQ(rowLength, 0);

    // A new upload replaces the textures; freeing the layer frees them on the device.
    const uint32_t old = layer->textures[0];
    ASSERT_EQ(PasteSprite(layer, 0, 0, 0), 0);
    EXPECT_EQ(layer->gpuTileColumns, 1);
    EXPECT_EQ(layer->gpuTileWidths[0], 64);
    EXPECT_EQ(layer->gpuTileHeights[0], 32);
    const uint32_t made = layer->textures[0];
    EXPECT_FALSE(glIsTexture(old) && old != made);
    FreeLayerNode(FindLayerByPath(g_layerTreeRoot, "W0/sprite", 2));
    EXPECT_FALSE(glIsTexture(made));
}

TEST_F(TexturesTest, SixteenBitTexturesMakeKeyColouredPixelsTransparent) {
    g_texture16Bit = 1;
    g_textureFormat = 26;
    g_textureDither = 0;
    // The key-coloured pixel lies in a tile inside the picture, the others are padded.
    LayerObject* layer = MakeGpuLayer("W0/sprite", 40, 20);
    ASSERT_NE(layer, nullptr);
    std::memcpy(layer->pixels + 4 * (3 * 40 + 5), &g_keyColour, 4);
    ASSERT_EQ(PasteSprite(layer, 0, 32, 16), 0);
    GLint format = 0;
    glBindTexture(GL_TEXTURE_2D, layer->textures[0]);
    if (epoxy_is_desktop_gl()) {
        glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
        EXPECT_EQ(format, GL_RGBA4);
    }
    // Four bits a channel: each byte read back is its nibble times 17; the key colour and the
    // padding are transparent black.
    ExpectTilesHold(
        layer,
        [](int x, int y) -> uint32_t {
            if (x == 5 && y == 3) return 0;
            uint32_t p = PatternPixel(x, y), q = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                q |= static_cast<uint32_t>(std::lround(((p >> shift) & 0xFF) * 15 / 255.0) * 17) << shift;
            }
            return q;
        },
        0);
}

// A smooth gradient (0 to 252 across, the same down every column) in 16-bit textures: without
// dithering each pixel takes the nearest of the 16 levels, in bands; with error diffusion each
// takes one of the two levels around it, both appear down most columns, and the mean of every
// block of columns stays with the gradient's, also across the padded second tile row. Key-coloured pixels stay
// transparent black.
TEST_F(TexturesTest, SixteenBitTexturesOfAGradientShowTheDitherAsTheSettingAsks) {
    g_texture16Bit = 1;
    g_textureFormat = 26;
    constexpr int W = 64, H = 24;
    LayerObject* layer = CreateBlankLayer("W0/gradient", W, H, 1);
    ASSERT_NE(layer, nullptr);
    const auto grey = [](int x) { return 4 * x; };
    for (int y = 0; y < H; ++y) {
        for (int x = 0; x < W; ++x) {
            const uint32_t v = static_cast<uint32_t>(grey(x));
            const uint32_t p = x == 40 && y == 5 ? g_keyColour : 0xFF000000u | v << 16 | v << 8 | v;
            std::memcpy(layer->pixels + 4 * (static_cast<size_t>(y) * W + x), &p, 4);
        }
    }
    for (uint8_t dither : {0, 1}) {
        SCOPED_TRACE(dither ? "dithered" : "nearest levels");
        g_textureDither = dither;
        ASSERT_EQ(PasteSprite(layer, 0, 0, 16), 0);
        ASSERT_EQ(layer->gpuTileRows, 2);
        std::vector<uint32_t> texels;
        for (int r = 0; r < 2; ++r) {
            const std::vector<uint32_t> tile = ReadTexture(layer->textures[r], W, 16);
            texels.insert(texels.end(), tile.begin(), tile.begin() + W * (r == 0 ? 16 : H - 16));
        }
        int mixedColumns = 0;
        double blockSum = 0, blockSource = 0;
        int blockCount = 0;
        for (int x = 0; x < W; ++x) {
            const int v = grey(x);
            const int nearest = (v * 15 + 127) / 255 * 17;
            bool lower = false, upper = false;
            for (int y = 0; y < H; ++y) {
                const uint32_t t = texels[static_cast<size_t>(y) * W + x];
                if (x == 40 && y == 5) {
                    EXPECT_EQ(t, 0u);
                    continue;
                }
                const int b = static_cast<int>(t & 0xFF), g = static_cast<int>(t >> 8 & 0xFF), red = static_cast<int>(t >> 16 & 0xFF);
                ASSERT_TRUE(b == g && g == red && t >> 24 == 0xFF) << std::hex << t << " at " << std::dec << x << ", " << y;
                if (!dither) {
                    ASSERT_EQ(b, nearest) << x << ", " << y;
                    continue;
                }
                ASSERT_LT(std::abs(b - v), 17) << "not a level around " << v << " at " << x << ", " << y;
                lower |= b < v;
                upper |= b > v;
                blockSum += b;
                blockSource += v;
                ++blockCount;
            }
            mixedColumns += lower && upper;
            // The mean of each block of 8 columns stays with the gradient's.
            if (dither && x % 8 == 7) {
                EXPECT_NEAR(blockSum / blockCount, blockSource / blockCount, 1.5) << "columns to " << x;
                blockSum = blockSource = blockCount = 0;
            }
        }
        // Without dithering no column mixes levels; with it, most do (not those near a level).
        EXPECT_EQ(mixedColumns > W / 2, dither == 1) << mixedColumns;
    }
}

TEST_F(TexturesTest, GridsBeyondTheLimitsAreRefusedWithTheOverflowBoxes) {
    struct Case {
        const char* name;
        int width, height, maxWidth, maxHeight;
        int result;
        const char* box;
    } cases[] = {
        {"31 columns", 496, 16, 16, 16, 0, nullptr},
        {"32 columns", 512, 16, 16, 16, -1, "TXNUM Overflow Error."},
        {"32 rows", 16, 8192, 0, 256, -1, "TYNUM Overflow Error. SX = 16, SY = 8192, mRest = 0"},
        {"256 tiles", 256, 256, 16, 16, 0, nullptr},
        {"272 tiles", 272, 256, 16, 16, -1, "TXNUM Overflow Error."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_recordedMessageBoxes.clear();
        LayerObject* layer = MakeGpuLayer("W0/big", c.width, c.height);
        ASSERT_NE(layer, nullptr);
        EXPECT_EQ(PasteSprite(layer, 0, c.maxWidth, c.maxHeight), c.result);
        if (c.box) {
            ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
            EXPECT_EQ(g_recordedMessageBoxes[0].text, c.box);
            EXPECT_EQ(std::count(std::begin(layer->textures), std::end(layer->textures), 0u), LAYER_TEXTURE_COUNT);
            EXPECT_NE(Log().find("QZ_PASTESPRITE Error."), std::string::npos);
        } else {
            EXPECT_TRUE(g_recordedMessageBoxes.empty());
            EXPECT_NE(layer->textures[c.width / 16 * (c.height / 16) - 1], 0u);
        }
        FreeLayerNode(FindLayerByPath(g_layerTreeRoot, "W0/big", 2));
    }
}

// A texture the device refuses (here a format setting that names none) ends the upload with the
// box of the video memory, its log line and the paste's.
TEST_F(TexturesTest, ARefusedTextureIsShownAndLogged) {
    g_textureFormat = 5;
    LayerObject* layer = MakeGpuLayer("W0/sprite", 40, 20);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(PasteSprite(layer, 0, 32, 16), -1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes[0].text),
              "テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n"
              "一度ゲームを終了してから[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n"
              "起動し直していただければ動作いたします。");
    EXPECT_NE(Log().find("[DX]テクスチャを生成できませんでした。\nQZ_PASTESPRITE Error."), std::string::npos) << Log();
    EXPECT_EQ(layer->textures[0], 0u);
}

TEST_F(TexturesTest, APasteRefillsTheDestinationsTilesFromALargeEnoughSource) {
    LayerObject* destination = MakeGpuLayer("W0/dst", 40, 20);
    ASSERT_NE(destination, nullptr);
    ASSERT_EQ(PasteSprite(destination, 0, 32, 16), 0);
    TreeNode* destinationNode = FindLayerByPath(g_layerTreeRoot, "W0/dst", 2);

    // A source smaller than the destination is refused; nothing is read.
    ASSERT_NE(CreateBlankLayer("W0/small", 40, 19, 1), nullptr);
    EXPECT_EQ(PasteSpriteIntoLayer(FindLayerByPath(g_layerTreeRoot, "W0/small", 2), destinationNode), -1);
    EXPECT_NE(Log().find("QZ_PASTESPRITE Error."), std::string::npos);

    // A larger one gives its top-left part, read along its own rows.
    LayerObject* source = CreateBlankLayer("W0/src", 50, 30, 1);
    ASSERT_NE(source, nullptr);
    for (int y = 0; y < 30; ++y) {
        for (int x = 0; x < 50; ++x) {
            const uint32_t p = 0xFF000000u | (x * 3) << 8 | y * 5;
            std::memcpy(source->pixels + 4 * (y * 50 + x), &p, 4);
        }
    }
    TreeNode* sourceNode = FindLayerByPath(g_layerTreeRoot, "W0/src", 2);
    const uint32_t textures[] = {destination->textures[0], destination->textures[1], destination->textures[2],
                                 destination->textures[3]};
    ASSERT_EQ(PasteSpriteIntoLayer(sourceNode, destinationNode), 0);
    EXPECT_TRUE(std::equal(std::begin(textures), std::end(textures), destination->textures));
    ExpectTilesHold(destination, [](int x, int y) { return 0xFF000000u | (x * 3) << 8 | y * 5; }, g_keyColour);

    // Tiles whose size the tiling no longer gives are left as they are.
    destination->gpuMaxTileWidth = 16;
    ASSERT_EQ(PasteSprite(source, 0, 0, 0), 0);  // the source's own textures, to change nothing
    for (int y = 0; y < 30; ++y) std::memset(source->pixels + 4 * 50 * y, 0x11, 4 * 50);
    ASSERT_EQ(PasteSpriteIntoLayer(sourceNode, destinationNode), 0);
    destination->gpuMaxTileWidth = 32;
    ExpectTilesHold(destination, [](int x, int y) { return 0xFF000000u | (x * 3) << 8 | y * 5; }, g_keyColour);
}

TEST_F(TexturesTest, WithoutADeviceNothingIsUploaded) {
    LayerObject* layer = MakeGpuLayer("W0/sprite", 8, 8);
    ASSERT_NE(layer, nullptr);
    ReleaseDirect3D();
    g_gpuDrawing = 0;
    EXPECT_EQ(PasteSprite(layer, 0, 0, 0), -1);
    EXPECT_EQ(layer->textures[0], 0u);
}

}  // namespace
