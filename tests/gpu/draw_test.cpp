#include "gpu/draw.h"

#include <cmath>
#include <cstring>
#include <functional>
#include <sstream>

#include "core/errors.h"
#include "core/tree.h"
#include "gpu/effect.h"
#include "gpu/textures.h"
#include "gpu_fixture.h"
#include "layer_reference.h"
#include "layers/compositor.h"
#include "platform/platform.h"
#include "support/golden.h"

namespace {

constexpr int GAME_W = 64, GAME_H = 48;

using PixelFunction = std::function<uint32_t(int, int)>;

// Varied alpha, and transparent key-coloured holes.
uint32_t SpritePixel(int x, int y) {
    if ((x + 2 * y) % 7 == 0) return g_keyColour;
    const uint32_t a = 40 + (x * 37 + y * 23) % 216, r = ((x ^ y) * 53) & 0xFF, g = (y * 41) & 0xFF, b = (x * 29) & 0xFF;
    return a << 24 | r << 16 | g << 8 | b;
}
uint32_t BackgroundPixel(int x, int y) { return 0xFF000000u | (x * 4) << 16 | (y * 5) << 8 | ((x + y) * 2 & 0xFF); }
uint32_t RulePixel(int x, int y) { return 0xFF000000u | ((x * 6 + y * 3) & 0xFF) << 16 | 0x3344; }
uint32_t SecondPixel(int x, int y) { return 0xC0000000u | (y * 8 & 0xFF) << 16 | 0x60 << 8 | (255 - x * 6); }

class DrawTest : public GpuTest {
protected:
    void SetUp() override {
        GpuTest::SetUp();
        g_gpuHost.gameSize = [](int32_t* width, int32_t* height) {
            *width = GAME_W;
            *height = GAME_H;
        };
        StartGpuDevice();
        ASSERT_EQ(g_gpuDrawing.load(), 1);
        ASSERT_TRUE(BindGpuDevice());
        g_magFilter = g_minFilter = 1;
        m_scene = CreateBlankLayer("W0/scene", GAME_W, GAME_H, 1000);
        ASSERT_NE(m_scene, nullptr);
        g_gpuSceneLayer = m_scene;
    }

    // An on-GPU leaf under W0 of the picture, uploaded in tiles of at most tileW x tileH, placed at
    // whole pixel (x, y) at 100 %.
    LayerObject* GpuLeaf(const char* name, int width, int height, const PixelFunction& pixel, int tileW, int tileH,
                         int64_t order) {
        char path[OBJECT_PATH_SIZE];
        EXPECT_GE(NormalizeObjectPath(path, name, g_layerBasePath, 0), 0);
        TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, order);
        LayerObject* layer = node ? NewLayerObject(node) : nullptr;
        if (!layer) return nullptr;
        layer->width = width;
        layer->height = height;
        layer->pixels = AllocLayerPixels(nullptr, width, height, nullptr);
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x) {
                const uint32_t p = pixel(x, y);
                std::memcpy(layer->pixels + 4 * (static_cast<size_t>(y) * width + x), &p, 4);
            }
        }
        layer->onGpu = 1;
        EXPECT_EQ(PasteSprite(layer, 0, tileW, tileH), 0);
        layer->gpuTransform[2] = layer->gpuTransform[3] = 10000;
        return layer;
    }

    LayerObject* Background() { return GpuLeaf("background", GAME_W, GAME_H, BackgroundPixel, 0, 0, 1); }

    // Draws a frame and compares it with the reference of the background and the layer over it
    // (Differences' text).
    std::string FrameAgainstReference(const LayerObject& background, const LayerObject& layer, const LayerObject* rule,
                                      const LayerObject* second, bool bilinear);

    // The scene's pixels after one frame.
    const uint8_t* Render() {
        EXPECT_TRUE(RenderSceneD3D());
        return m_scene->pixels;
    }

    LayerObject* m_scene = nullptr;
};

// Empty when every comparable pixel is within one step per channel of the reference; else the
// count and the first. The rasteriser filters bilinearly in 8-bit arithmetic (its weights and the
// filtered texel are bytes before the shader sees them), which puts a few pixels of high contrast
// two steps away: up to 1 % of the pixels may be two steps off, none more.
std::string Differences(const ReferenceFrame& expected, const uint8_t* actual) {
    int count = 0, twoSteps = 0, compared = 0;
    std::ostringstream first;
    for (int y = 0; y < expected.height; ++y) {
        for (int x = 0; x < expected.width; ++x) {
            const size_t at = static_cast<size_t>(y) * expected.width + x;
            if (!expected.comparable[at]) continue;
            ++compared;
            uint32_t got;
            std::memcpy(&got, actual + 4 * at, 4);
            int worst = 0;
            for (int shift = 0; shift < 32; shift += 8) {
                worst = std::max(worst, std::abs(static_cast<int>((expected.pixels[at] >> shift) & 0xFF) - static_cast<int>((got >> shift) & 0xFF)));
            }
            if (worst <= 1) continue;
            if (worst == 2) ++twoSteps;
            if (worst > 2 && count++ == 0) first << "(" << x << ", " << y << ") expected " << std::hex << expected.pixels[at] << " got " << got;
        }
    }
    if (compared < expected.width * expected.height / 2) return "too few comparable pixels: " + std::to_string(compared);
    if (count) return std::to_string(count) + " pixels differ, first " + first.str();
    if (twoSteps * 100 > compared) return std::to_string(twoSteps) + " pixels two steps off";
    return "";
}

std::string DrawTest::FrameAgainstReference(const LayerObject& background, const LayerObject& layer,
                                            const LayerObject* rule, const LayerObject* second, bool bilinear) {
    ReferenceFrame expected(GAME_W, GAME_H);
    ReferenceDrawLayer(&expected, background, nullptr, nullptr, bilinear, 0xFFFFFFFFu, 0);
    ReferenceDrawLayer(&expected, layer, rule, second, bilinear, 0xFFFFFFFFu, 0);
    return Differences(expected, Render());
}

struct Placement {
    const char* name;
    int64_t transform[6];
    float angles[3];
};

// Whole and fractional places (also left of the target), scales, and turns about each axis.
const Placement PLACEMENTS[] = {
    {"whole pixels", {1000, 700, 10000, 10000, 0, 0}, {0, 0, 0}},
    {"left of the target", {-700, -350, 10000, 10000, 0, 0}, {0, 0, 0}},
    {"scaled, fractional", {537, 1213, 15000, 7500, 0, 0}, {0, 0, 0}},
    {"turned 30 degrees", {1200, 800, 10000, 10000, 3200, 2400}, {0, 0, 3000}},
    {"turned about three axes, scaled", {800, 500, 12000, 11000, 3000, 2000}, {2000, 1000, 4500}},
};

TEST_F(DrawTest, EveryModeFilterPlacementAndScaleMatchesTheReference) {
    LayerObject* background = Background();
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 32, 16, 2);
    ASSERT_NE(sprite, nullptr);
    ASSERT_EQ(sprite->gpuTileColumns, 2);
    ASSERT_EQ(sprite->gpuTileRows, 2);
    // Modes 4 and 98 have no set-up of their own and draw as normal.
    for (int mode : {0, 1, 2, 3, 5, 6, 7, 9, 4, 98}) {
        for (int filter : {0, 1}) {
            for (const Placement& place : PLACEMENTS) {
                SCOPED_TRACE(std::string("mode ") + std::to_string(mode) + (filter ? " bilinear " : " nearest ") + place.name);
                g_magFilter = g_minFilter = filter;
                sprite->blendMode = static_cast<uint8_t>(mode);
                sprite->opacity = mode == 0 && filter ? 256 : 200;
                std::memcpy(sprite->gpuTransform, place.transform, sizeof place.transform);
                std::memcpy(sprite->gpuAngles, place.angles, sizeof place.angles);
                EXPECT_EQ(FrameAgainstReference(*background, *sprite, nullptr, nullptr, filter), "");
            }
        }
    }
}

TEST_F(DrawTest, RuleAndCrossFadePassesMatchTheReference) {
    LayerObject* background = Background();
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 32, 16, 2);
    // The rule and the second layer are tiled like the sprite and hidden: they are only read.
    LayerObject* rule = GpuLeaf("rule", 40, 30, RulePixel, 32, 16, 3);
    LayerObject* second = GpuLeaf("second", 40, 30, SecondPixel, 32, 16, 4);
    ASSERT_TRUE(sprite && rule && second);
    rule->visible = second->visible = 0;
    struct Case {
        const char* name;
        bool withRule, withSecond;
        int threshold, softness, fade;
    };
    const Case cases[] = {
        {"rule ramp", true, false, 128, 2, 0},
        {"rule half way", true, false, 128, 64, 0},
        {"rule hard", true, false, 200, 256, 0},
        {"rule soft, nearly done", true, false, 240, 8, 0},
        // With both, the rule pass runs and the second layer is ignored.
        {"rule and second", true, true, 100, 32, 200},
        {"cross-fade a quarter", false, true, 256, 0, 64},
        {"cross-fade whole", false, true, 256, 0, 256},
    };
    for (const Case& c : cases) {
        for (int mode : {0, 1, 2}) {
            for (const Placement& place : {PLACEMENTS[1], PLACEMENTS[2], PLACEMENTS[4]}) {
                SCOPED_TRACE(std::string(c.name) + " mode " + std::to_string(mode) + " " + place.name);
                std::strcpy(sprite->maskPath, c.withRule ? "rule" : "");
                std::strcpy(sprite->secondLayerPath, c.withSecond ? "second" : "");
                sprite->ruleThreshold = static_cast<int16_t>(c.threshold);
                sprite->ruleSoftness = static_cast<int16_t>(c.softness);
                sprite->fadeValue = static_cast<int16_t>(c.fade);
                sprite->blendMode = static_cast<uint8_t>(mode);
                sprite->opacity = 220;
                std::memcpy(sprite->gpuTransform, place.transform, sizeof place.transform);
                std::memcpy(sprite->gpuAngles, place.angles, sizeof place.angles);
                EXPECT_EQ(FrameAgainstReference(*background, *sprite, c.withRule ? rule : nullptr,
                                                c.withSecond ? second : nullptr, true),
                          "");
            }
        }
    }
}

// Subtract, lighten and exclusion against the closed forms of their set-ups, with the opacity o
// in the colour once: dst (1 - src o), max(src o, dst) and src o (1 - dst) + dst (1 - src o) over
// opaque texels; transparent (key-coloured) texels leave the scene as it is. The colour channels
// are compared: the blend takes the scene's alpha through the same factors.
TEST_F(DrawTest, SubtractLightenAndExclusionCountTheOpacityOnce) {
    constexpr uint32_t SCENE = 0xFF3090E0u, TEXEL = 0xFFF08020u;  // B, G, R, A bytes: 0xAARRGGBB
    GpuLeaf("background", GAME_W, GAME_H, [](int, int) { return SCENE; }, 0, 0, 1);
    // Left half opaque, right half transparent.
    LayerObject* sprite = GpuLeaf("sprite", 16, 16, [](int x, int) { return x < 8 ? TEXEL : g_keyColour; }, 0, 0, 2);
    sprite->gpuTransform[0] = sprite->gpuTransform[1] = 800;
    g_magFilter = g_minFilter = 0;
    const auto channel = [](uint32_t pixel, int shift) { return ((pixel >> shift) & 0xFF) / 255.0; };
    const auto closedForm = [](int mode, double s, double d) {
        switch (mode) {
        case 2: return d * (1 - s);
        case 6: return std::max(s, d);
        default: return s * (1 - d) + d * (1 - s);
        }
    };
    for (int mode : {2, 6, 9}) {
        for (int opacity : {255, 128, 1}) {
            SCOPED_TRACE("mode " + std::to_string(mode) + " opacity " + std::to_string(opacity));
            sprite->blendMode = static_cast<uint8_t>(mode);
            sprite->opacity = static_cast<int16_t>(opacity);
            const uint8_t* frame = Render();
            const double o = opacity / 255.0;
            for (int x : {10, 13, 18, 21}) {
                const bool opaque = x < 16;
                uint32_t got;
                std::memcpy(&got, frame + 4 * (12 * GAME_W + x), 4);
                for (int shift : {0, 8, 16}) {
                    const double d = channel(SCENE, shift);
                    // The source colour reaches the blend as a byte.
                    const double source = std::round(channel(TEXEL, shift) * o * 255) / 255;
                    const double expected = opaque ? closedForm(mode, source, d) : d;
                    EXPECT_NEAR(channel(got, shift) * 255, expected * 255, 1.0)
                        << "x " << x << " channel at bit " << shift << std::hex << " got " << got;
                }
            }
        }
    }
}

// A rule layer with softness 0 runs no pass: the layer is drawn by its set-up alone.
TEST_F(DrawTest, ARuleWithoutSoftnessDrawsTheLayerPlainly) {
    LayerObject* background = Background();
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 0, 0, 2);
    LayerObject* rule = GpuLeaf("rule", 40, 30, RulePixel, 0, 0, 3);
    rule->visible = 0;
    std::strcpy(sprite->maskPath, "rule");
    sprite->ruleThreshold = 10;
    sprite->ruleSoftness = 0;
    sprite->opacity = 256;
    std::memcpy(sprite->gpuTransform, PLACEMENTS[0].transform, sizeof PLACEMENTS[0].transform);
    EXPECT_EQ(FrameAgainstReference(*background, *sprite, nullptr, nullptr, true), "");
}

// The faults of the drawing's walk and set-ups that the first draft had: an empty on-GPU layer
// ended the walk, a mode without a set-up drew with the previous layer's states, and the
// subtract, lighten and exclusion set-ups changed the scene under fully transparent pixels.
TEST_F(DrawTest, EmptyLayersTransparentPixelsAndUnknownModesLeaveTheRestAsItShouldBe) {
    LayerObject* background = Background();
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, "empty", g_layerBasePath, 0);
    LayerObject* empty = NewLayerObject(CreateNamedNode(g_layerTreeRoot, path, false, 2));
    empty->onGpu = 1;
    LayerObject* subtract = GpuLeaf("subtract", 40, 30, SpritePixel, 0, 0, 3);
    LayerObject* unknown = GpuLeaf("unknown", 40, 30, SpritePixel, 0, 0, 4);
    LayerObject* hole = GpuLeaf("hole", 16, 16, [](int, int) { return g_keyColour; }, 0, 0, 5);
    subtract->blendMode = 2;
    unknown->blendMode = 4;
    const int64_t at[6] = {2000, 1500, 10000, 10000, 0, 0};
    std::memcpy(unknown->gpuTransform, at, sizeof at);
    hole->gpuTransform[0] = 4000;
    hole->gpuTransform[1] = 2000;
    for (int mode : {2, 6, 9}) {
        SCOPED_TRACE(mode);
        hole->blendMode = static_cast<uint8_t>(mode);
        ReferenceFrame expected(GAME_W, GAME_H);
        ReferenceDrawLayer(&expected, *background, nullptr, nullptr, true, 0xFFFFFFFFu, 0);
        ReferenceDrawLayer(&expected, *subtract, nullptr, nullptr, true, 0xFFFFFFFFu, 0);
        LayerObject asNormal = *unknown;
        asNormal.blendMode = 0;
        ReferenceDrawLayer(&expected, asNormal, nullptr, nullptr, true, 0xFFFFFFFFu, 0);
        hole->visible = 0;
        const std::vector<uint8_t> without(Render(), Render() + 4 * GAME_W * GAME_H);
        hole->visible = 1;
        const uint8_t* frame = Render();
        EXPECT_EQ(Differences(expected, frame), "");
        // Under the hole the scene is what the layers below left.
        EXPECT_EQ(std::vector<uint8_t>(frame, frame + 4 * GAME_W * GAME_H), without);
    }
}

TEST_F(DrawTest, WithoutASceneLayerNothingIsDrawnAndAMismatchedOneIsBoxedOncePerSize) {
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 0, 0, 2);
    sprite->gpuTransform[0] = 1000;
    g_gpuSceneLayer = nullptr;
    EXPECT_FALSE(RenderSceneD3D());
    EXPECT_EQ(m_scene->pixels[4 * (10 * GAME_W + 12) + 3], 0);  // still the blank picture

    // A scene layer of another size: the box once for its size, the picture left as it is.
    LayerObject* small = CreateBlankLayer("W0/small", 32, 24, 1001);
    g_gpuSceneLayer = small;
    for (int frame = 0; frame < 3; ++frame) EXPECT_FALSE(RenderSceneD3D());
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes[0].text), "転送先バッファとオフスクリーンバッファのサイズが異なります。");
    EXPECT_EQ(small->pixels[4 * (10 * 32 + 12) + 3], 0);
    // The right size draws; a wrong size again is shown again.
    g_gpuSceneLayer = m_scene;
    EXPECT_TRUE(RenderSceneD3D());
    g_gpuSceneLayer = small;
    EXPECT_FALSE(RenderSceneD3D());
    EXPECT_EQ(g_recordedMessageBoxes.size(), 2u);
}

// Full screen: the back buffer is the client size, smaller here than the game size. The read-back
// copies what the back buffer holds and zeroes the rest.
TEST_F(DrawTest, ABackBufferSmallerThanTheGameSizeIsReadBackWithinItsBounds) {
    ReleaseDirect3D();
    s_backBuffer[0] = 40;
    s_backBuffer[1] = 20;
    g_gpuDrawing = 1;
    StartGpuDevice();
    ASSERT_TRUE(BindGpuDevice());
    LayerObject* background = Background();
    ReferenceFrame expected(GAME_W, GAME_H);
    ReferenceDrawLayer(&expected, *background, nullptr, nullptr, true, 0xFFFFFFFFu, 0);
    std::memset(m_scene->pixels, 0xAB, 4 * GAME_W * GAME_H);
    const uint8_t* frame = Render();
    for (int y = 0; y < GAME_H; ++y) {
        for (int x = 0; x < GAME_W; ++x) {
            if (x >= 40 || y >= 20) expected.pixels[y * GAME_W + x] = 0;
        }
    }
    EXPECT_EQ(Differences(expected, frame), "");
}

// The capture draws the layer alone on black at the game size and makes it the layer's picture,
// whatever the last scene left in the back buffer.
TEST_F(DrawTest, ACaptureHoldsTheLayerAloneAtTheGameSize) {
    Background();
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 32, 16, 2);
    const Placement& place = PLACEMENTS[3];
    std::memcpy(sprite->gpuTransform, place.transform, sizeof place.transform);
    std::memcpy(sprite->gpuAngles, place.angles, sizeof place.angles);
    sprite->opacity = 180;
    Render();
    ReferenceFrame expected(GAME_W, GAME_H);
    ReferenceDrawLayer(&expected, *sprite, nullptr, nullptr, true, 0xFFFFFFFFu, 0);
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, "sprite", g_layerBasePath, 0);
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, path, 0);
    CaptureScreenToLayer(node);
    ASSERT_EQ(sprite->width, GAME_W);
    ASSERT_EQ(sprite->height, GAME_H);
    EXPECT_EQ(Differences(expected, sprite->pixels), "");
    EXPECT_EQ(LayerOf(g_layerTreeRoot)->hasDirtyRect, 1);
}

TEST_F(DrawTest, FailuresAreLoggedAndTheOtherLayersStillDrawn) {
    LayerObject* background = Background();
    LayerObject* broken = GpuLeaf("broken", 16, 16, SpritePixel, 0, 0, 2);
    // A texture name the device never made is refused when it is bound.
    broken->textures[0] = 0xDEAD;
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 0, 0, 3);
    EXPECT_EQ(FrameAgainstReference(*background, *sprite, nullptr, nullptr, true), "");
    EXPECT_NE(Log().find("SetTexture Error."), std::string::npos);
    broken->textures[0] = 0;

    // A path that does not normalise ends the walk with -1.
    std::strcpy(sprite->maskPath, "./a b");
    EXPECT_EQ(DrawLayerTreeD3D(g_gpuHost.rootLayer()), -1);
    sprite->maskPath[0] = '\0';

    // A capture too wide for a layer shows the size box and reports, leaving the layer as it was.
    g_gpuHost.gameSize = [](int32_t* width, int32_t* height) {
        *width = 9000;
        *height = 4;
    };
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, "sprite", g_layerBasePath, 0);
    CaptureScreenToLayer(FindLayerByPath(g_layerTreeRoot, path, 0));
    EXPECT_EQ(sprite->width, 40);
    bool sizeBox = false;
    for (const auto& box : g_recordedMessageBoxes) sizeBox |= Cp932ToUtf8(box.text) == "ＣＧサイズが大きすぎます。X=9000, Y=4";
    EXPECT_TRUE(sizeBox);

    // Without a device: the capture and the read-back log what is missing and change nothing.
    ReleaseDirect3D();
    g_gpuDrawing = 0;
    CaptureScreenToLayer(FindLayerByPath(g_layerTreeRoot, path, 0));
    std::vector<uint8_t> pixels(16, 7);
    ReadBackRenderTarget(pixels.data(), 2, 2);
    EXPECT_EQ(pixels, std::vector<uint8_t>(16, 7));
    EXPECT_FALSE(RenderSceneD3D());
    EXPECT_NE(Log().find("QZ_D3DDevice Error."), std::string::npos);
    EXPECT_EQ(sprite->width, 40);
}

TEST_F(DrawTest, AVertexLayoutOrEffectTheDeviceRefusesFallsBackToTheProcessor) {
    struct Case {
        uint8_t fault;
        const char* box;
    };
    for (const Case& c : {Case{1, "CreateVertexDeclaration エラー."}, Case{2, "[エラー] Shader Init Error."}}) {
        SCOPED_TRACE(c.box);
        ReleaseDirect3D();
        g_recordedMessageBoxes.clear();
        g_gpuEffectFault = c.fault;
        EXPECT_EQ(InitDirect3D(), -2);
        ASSERT_FALSE(g_recordedMessageBoxes.empty());
        EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes.back().text), c.box);
        ReleaseDirect3D();
        g_gpuDrawing = 1;
        StartGpuDevice();
        EXPECT_EQ(g_gpuDrawing.load(), 0);
        EXPECT_FALSE(g_layerServices.gpuDrawing());
    }
    g_gpuEffectFault = 0;
    g_gpuDrawing = 1;
    StartGpuDevice();
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    EXPECT_NE(Log().find("PixelShader初期化完了"), std::string::npos);
}

// Golden frames of the card's drawing: a turned and scaled sprite, a rule transition and a
// cross-fade, over the background.
TEST_F(DrawTest, GoldenFrames) {
    Background();
    LayerObject* sprite = GpuLeaf("sprite", 40, 30, SpritePixel, 32, 16, 2);
    LayerObject* rule = GpuLeaf("rule", 40, 30, RulePixel, 32, 16, 3);
    LayerObject* second = GpuLeaf("second", 40, 30, SecondPixel, 32, 16, 4);
    rule->visible = second->visible = 0;
    g_magFilter = g_minFilter = 1;
    struct Frame {
        const char* name;
        const char* mask;
        const char* secondPath;
    };
    const Frame frames[] = {{"gpu_turned_scaled", "", ""}, {"gpu_rule_fade", "rule", ""}, {"gpu_cross_fade", "", "second"}};
    for (const Frame& f : frames) {
        SCOPED_TRACE(f.name);
        std::memcpy(sprite->gpuTransform, PLACEMENTS[4].transform, sizeof PLACEMENTS[4].transform);
        std::memcpy(sprite->gpuAngles, PLACEMENTS[4].angles, sizeof PLACEMENTS[4].angles);
        std::strcpy(sprite->maskPath, f.mask);
        std::strcpy(sprite->secondLayerPath, f.secondPath);
        sprite->ruleThreshold = 150;
        sprite->ruleSoftness = 32;
        sprite->fadeValue = 100;
        const uint8_t* frame = Render();
        GoldenPicture picture{GAME_W, GAME_H, std::vector<uint8_t>(frame, frame + 4 * GAME_W * GAME_H)};
        EXPECT_EQ(CompareWithGolden(f.name, picture), "");
    }
}

}  // namespace
