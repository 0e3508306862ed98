// The compositor on a 1280x720 frame with one and with two workers: a full redraw of eight
// full-screen alpha layers, a 256x256 sprite moving over a background, and a text area being
// typed; beside pixman composing the same eight layers (OVER) and a plain copy of their bytes.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "compose/workers.h"
#include "core/tree.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "support/engine_fixture.h"

namespace {

constexpr int W = 1280, H = 720, LAYERS = 8;

void FillRandom(uint8_t* bytes, size_t n, uint32_t seed, bool opaque) {
    std::mt19937 random(seed);
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<uint8_t>(opaque && i % 4 == 3 ? 255 : random());
}

// A fresh engine with window 0's root layer of W × H and `workers` compositing workers, which
// are stopped when the scene ends (the program cannot end while they wait for jobs).
struct Scene {
    TreeNode* root;
    explicit Scene(int workers) {
        ResetEngineForTest();
        BuildSystemTrees();
        root = BuildLayerTree(W, H);
        StartCompositeWorkers(workers);
    }
    ~Scene() { StopCompositeWorkers(); }
    Scene(const Scene&) = delete;
    Scene& operator=(const Scene&) = delete;
};

TreeNode* AddLeaf(const char* name, int64_t x, int64_t y, int w, int h, int64_t order, bool alpha) {
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, name, g_layerBasePath, 0);
    TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, order);
    LayerObject* o = NewLayerObject(node);
    o->x = x;
    o->y = y;
    o->width = w;
    o->height = h;
    o->hasAlpha = alpha;
    o->pixels = AllocLayerPixels(nullptr, w, h, nullptr);
    FillRandom(o->pixels, 4 * static_cast<size_t>(w) * h, static_cast<uint32_t>(order), !alpha);
    InvalidateToRoot(node);
    return node;
}

void ComposeFrame(TreeNode* root) {
    ComposeWindowRoot(root);
    ResetDirtyRects(g_layerTreeRoot->firstChild);
}

void BM_FullRedraw8AlphaLayers(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    TreeNode* root = scene.root;
    for (int i = 0; i < LAYERS; ++i) AddLeaf(("layer" + std::to_string(i)).c_str(), 0, 0, W, H, i, true);
    LayerObject* r = LayerOf(root);
    for (auto _ : state) {
        int64_t whole[4] = {0, 0, W - 1, H - 1};
        UnionDirtyRect(whole, r, 0);
        ComposeFrame(root);
    }
    state.SetItemsProcessed(state.iterations() * W * H);
    state.SetLabel(std::to_string(state.range(0)) + " worker(s)");
}
BENCHMARK(BM_FullRedraw8AlphaLayers)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_MovingSprite(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    TreeNode* root = scene.root;
    AddLeaf("background", 0, 0, W, H, 0, false);
    TreeNode* sprite = AddLeaf("sprite", 0, 200, 256, 256, 1, true);
    ComposeFrame(root);
    int64_t x = 0;
    for (auto _ : state) {
        InvalidateToRoot(sprite);
        x = (x + 4) % (W - 256);
        LayerOf(sprite)->x = x;
        InvalidateToRoot(sprite);
        ComposeFrame(root);
    }
    state.SetLabel(std::to_string(state.range(0)) + " worker(s)");
}
BENCHMARK(BM_MovingSprite)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// One 24x24 glyph a frame is drawn into a 1200x200 text layer, and the text layer is marked
// dirty whole, over an opaque background.
void BM_TextAreaTyped(benchmark::State& state) {
    Scene scene(static_cast<int>(state.range(0)));
    TreeNode* root = scene.root;
    AddLeaf("background", 0, 0, W, H, 0, false);
    TreeNode* text = AddLeaf("text", 40, 500, 1200, 200, 1, true);
    LayerObject* t = LayerOf(text);
    std::memset(t->pixels, 0, 4 * 1200 * 200);
    ComposeFrame(root);
    int cell = 0;
    for (auto _ : state) {
        int cx = (cell % 50) * 24, cy = (cell / 50 % 8) * 24;
        for (int y = 0; y < 24; ++y) std::memset(t->pixels + 4 * ((cy + y) * 1200 + cx), 0xFF, 4 * 24);
        ++cell;
        InvalidateToRoot(text);
        ComposeFrame(root);
    }
    state.SetLabel(std::to_string(state.range(0)) + " worker(s)");
}
BENCHMARK(BM_TextAreaTyped)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The yardsticks: pixman composing the same eight layers over a cleared frame, and a plain copy
// of the same bytes.
struct Layers {
    std::vector<std::vector<uint32_t>> layers = std::vector<std::vector<uint32_t>>(LAYERS, std::vector<uint32_t>(W * H));
    std::vector<uint32_t> frame = std::vector<uint32_t>(W * H);
    Layers() {
        for (int i = 0; i < LAYERS; ++i) {
            FillRandom(reinterpret_cast<uint8_t*>(layers[i].data()), 4 * static_cast<size_t>(W) * H, i, false);
        }
    }
};

void BM_FullRedraw8AlphaLayers_PixmanOver(benchmark::State& state) {
    Layers l;
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, l.frame.data(), 4 * W);
    std::vector<pixman_image_t*> src;
    for (auto& layer : l.layers) src.push_back(pixman_image_create_bits(PIXMAN_a8r8g8b8, W, H, layer.data(), 4 * W));
    for (auto _ : state) {
        std::memset(l.frame.data(), 0, 4 * static_cast<size_t>(W) * H);
        for (pixman_image_t* s : src) pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, dst, 0, 0, 0, 0, 0, 0, W, H);
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* s : src) pixman_image_unref(s);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_FullRedraw8AlphaLayers_PixmanOver)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_FullRedraw8AlphaLayers_PlainCopy(benchmark::State& state) {
    Layers l;
    for (auto _ : state) {
        for (auto& layer : l.layers) std::memcpy(l.frame.data(), layer.data(), 4 * static_cast<size_t>(W) * H);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * W * H);
}
BENCHMARK(BM_FullRedraw8AlphaLayers_PlainCopy)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
