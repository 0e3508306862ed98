// One frame of eight 1280x720 layers drawn by the graphics card (Mesa's software rasteriser where
// no card is present): each layer cut into 512 x 256 tiles, one turned by 10 degrees, one drawn
// through the rule pass, the picture read back into the scene layer. Beside it the read-back alone
// and the processor compositor drawing the same eight layers (the rule as a mask, nothing turned)
// with two workers. Items = frame pixels.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "compose/workers.h"
#include "core/tree.h"
#include "gpu/device.h"
#include "gpu/draw.h"
#include "gpu/textures.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "shell/modules.h"
#include "support/image_writer.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720, LAYERS = 8;

void GameSize(int32_t* width, int32_t* height) {
    *width = WIDTH;
    *height = HEIGHT;
}

LayerObject* AddLayer(const char* name, int64_t order, uint32_t seed) {
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, name, g_layerBasePath, 0);
    LayerObject* layer = NewLayerObject(CreateNamedNode(g_layerTreeRoot, path, false, order));
    layer->width = WIDTH;
    layer->height = HEIGHT;
    layer->hasAlpha = 1;
    layer->pixels = AllocLayerPixels(nullptr, WIDTH, HEIGHT, nullptr);
    std::mt19937 random(seed);
    for (size_t i = 0; i < size_t{4} * WIDTH * HEIGHT; ++i) layer->pixels[i] = static_cast<uint8_t>(random());
    layer->gpuTransform[2] = layer->gpuTransform[3] = 10000;
    return layer;
}

// The engine with the eight layers (and a hidden rule layer) under W0; on the card when `gpu`.
// False when the device cannot be made.
bool StartScene(bool gpu) {
    setenv("TAVREN_PLATFORM", "headless", 1);
    const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tavren-bench-gpu-scene";
    std::filesystem::create_directories(folder / "cgsys");
    std::filesystem::current_path(folder);
    PngSpec picture;
    std::ofstream(folder / "cgsys/white.png", std::ios::binary) << WritePng(picture, std::string(4, '\xFF'));
    std::ofstream(folder / "cgsys/black.png", std::ios::binary) << WritePng(picture, std::string("\0\0\0\xFF", 4));
    if (InitModules(g_engineModules) != 0) return false;
    g_gpuHost.backBufferSize = GameSize;
    g_gpuHost.gameSize = GameSize;
    g_gpuHost.rootLayer = [] { return g_layerTreeRoot->firstChild; };
    if (!BuildLayerTree(WIDTH, HEIGHT)) return false;
    g_gpuSceneLayer = AddLayer("scene", 100, 99);
    g_gpuSceneLayer->visible = 0;
    LayerObject* rule = AddLayer("rule", 50, 50);
    rule->visible = 0;
    for (int i = 0; i < LAYERS; ++i) {
        const std::string name = "layer" + std::to_string(i);
        LayerObject* layer = AddLayer(name.c_str(), i + 1, static_cast<uint32_t>(i));
        if (i == 3) layer->gpuAngles[2] = 1000;
        if (i == 5) {
            std::strcpy(layer->maskPath, "rule");
            layer->ruleThreshold = 128;
            layer->ruleSoftness = 64;
        }
    }
    if (!gpu) {
        StartCompositeWorkers(2);
        return true;
    }
    g_gpuDrawing = 1;
    g_magFilter = g_minFilter = 1;
    if (InitDirect3D() != 0) return false;
    for (TreeNode* child = g_layerTreeRoot->firstChild->firstChild; child; child = child->nextSibling) {
        LayerObject* layer = LayerOf(child);
        if (layer == g_gpuSceneLayer) continue;
        layer->onGpu = 1;
        if (PasteSprite(layer, 0, 512, 256) != 0) return false;
        layer->gpuTransform[4] = WIDTH * 50;
        layer->gpuTransform[5] = HEIGHT * 50;
    }
    return true;
}

void Finish(benchmark::State& state) {
    StopCompositeWorkers();
    ShutdownModules(g_engineModules);
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

void BM_GpuSceneWithReadBack(benchmark::State& state) {
    if (!StartScene(true)) return state.SkipWithError("no graphics-card device");
    for (auto _ : state) {
        if (!RenderSceneD3D()) return state.SkipWithError("the scene was not read back");
    }
    Finish(state);
}

void BM_GpuReadBackAlone(benchmark::State& state) {
    if (!StartScene(true)) return state.SkipWithError("no graphics-card device");
    RenderSceneD3D();
    for (auto _ : state) ReadBackRenderTarget(g_gpuSceneLayer->pixels, WIDTH, HEIGHT);
    Finish(state);
}

void BM_CpuComposeSameScene(benchmark::State& state) {
    if (!StartScene(false)) return state.SkipWithError("no engine");
    TreeNode* root = g_layerTreeRoot->firstChild;
    for (auto _ : state) {
        InvalidateToRoot(root);
        LayerObject* object = LayerOf(root);
        object->fullRedraw = object->hasDirtyRect = object->needsCompose = 1;
        object->dirtyRect[0] = object->dirtyRect[1] = 0;
        object->dirtyRect[2] = WIDTH - 1;
        object->dirtyRect[3] = HEIGHT - 1;
        ComposeWindowRoot(root);
        ResetDirtyRects(g_layerTreeRoot->firstChild);
    }
    Finish(state);
}

BENCHMARK(BM_GpuSceneWithReadBack)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GpuReadBackAlone)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CpuComposeSameScene)->Unit(benchmark::kMillisecond);

}  // namespace
