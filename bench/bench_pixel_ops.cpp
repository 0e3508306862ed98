// Pixel kernels: every slot of every kernel set on a 1280-pixel row (items = pixels), a few blend
// table kernels that read the mode tables, and the alpha blend of a 1280x720 layer onto a frame
// beside pixman's OVER on the same buffers.
#include <benchmark/benchmark.h>
#include <pixman.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "compose/blend_tables.h"
#include "compose/pixel_ops.h"

namespace {

constexpr int ROW = 1280;
constexpr int FRAME_WIDTH = 1280, FRAME_HEIGHT = 720;

std::vector<uint8_t> RandomBytes(size_t n) {
    std::mt19937 random(15);
    std::vector<uint8_t> bytes(n);
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    return bytes;
}

struct Rows {
    std::vector<uint8_t> dst = RandomBytes(8 * ROW), a = RandomBytes(8 * ROW), b = RandomBytes(8 * ROW);
};

void InitKernels() {
    static bool done = [] {
        InitPixelOps(true, true);
        InitBlendTables();
        return true;
    }();
    (void)done;
}

using SlotRun = std::function<void(const PixelOps&, Rows&)>;

const std::pair<const char*, SlotRun> SLOTS[] = {
    {"zero", [](const PixelOps& k, Rows& r) { k.zero(r.dst.data(), 4 * ROW); }},
    {"fill8", [](const PixelOps& k, Rows& r) { k.fill8(r.dst.data(), 4 * ROW, 7); }},
    {"fill32", [](const PixelOps& k, Rows& r) { k.fill32(r.dst.data(), 4 * ROW, 0x80402010); }},
    {"copy", [](const PixelOps& k, Rows& r) { k.copy(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"lerp", [](const PixelOps& k, Rows& r) { k.lerp(r.dst.data(), r.a.data(), 100, 4 * ROW); }},
    {"alphaBlend", [](const PixelOps& k, Rows& r) { k.alphaBlend(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"alphaBlendOpacity", [](const PixelOps& k, Rows& r) { k.alphaBlendOpacity(r.dst.data(), r.a.data(), 200, 4 * ROW); }},
    {"ruleBlendSoft", [](const PixelOps& k, Rows& r) { k.ruleBlend(r.dst.data(), r.a.data(), r.b.data(), 128, 64, 4 * ROW); }},
    {"ruleBlendHard", [](const PixelOps& k, Rows& r) { k.ruleBlend(r.dst.data(), r.a.data(), r.b.data(), 128, 256, 4 * ROW); }},
    {"lerp2", [](const PixelOps& k, Rows& r) { k.lerp2(r.dst.data(), r.a.data(), r.b.data(), 100, 4 * ROW); }},
    {"add", [](const PixelOps& k, Rows& r) { k.add(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"addScaled", [](const PixelOps& k, Rows& r) { k.addScaled(r.dst.data(), r.a.data(), 100, 4 * ROW); }},
    {"subtract", [](const PixelOps& k, Rows& r) { k.subtract(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"multiply", [](const PixelOps& k, Rows& r) { k.multiply(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"screen", [](const PixelOps& k, Rows& r) { k.screen(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"screenScaled", [](const PixelOps& k, Rows& r) { k.screenScaled(r.dst.data(), r.a.data(), 100, 4 * ROW); }},
    {"lighten", [](const PixelOps& k, Rows& r) { k.lighten(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"darken", [](const PixelOps& k, Rows& r) { k.darken(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"linearBurn", [](const PixelOps& k, Rows& r) { k.linearBurn(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"linearLight", [](const PixelOps& k, Rows& r) { k.linearLight(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"downsample2x2", [](const PixelOps& k, Rows& r) { k.downsample2x2(r.dst.data(), r.a.data(), 2 * ROW, ROW); }},
    {"over", [](const PixelOps& k, Rows& r) { k.over(r.dst.data(), r.a.data(), 4 * ROW); }},
    {"overOpacity", [](const PixelOps& k, Rows& r) { k.overOpacity(r.dst.data(), r.a.data(), 200, 4 * ROW); }},
    {"overDstScaled", [](const PixelOps& k, Rows& r) { k.overDstScaled(r.dst.data(), r.a.data(), 200, 4 * ROW); }},
    {"overBothScaled", [](const PixelOps& k, Rows& r) { k.overBothScaled(r.dst.data(), r.a.data(), 200, 100, 4 * ROW); }},
};

void RunSlot(benchmark::State& state, KernelSet set, const SlotRun& run) {
    InitKernels();
    PixelOps ops;
    FillPixelOps(&ops, set);
    BuildRuleWeights(128, 256, 256);
    Rows rows;
    for (auto _ : state) {
        run(ops, rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROW);
}

const int REGISTERED = [] {
    const std::pair<KernelSet, const char*> sets[] = {{KernelSet::TIER1, "tier1"},
                                                      {KernelSet::TIER23, "tier23"},
                                                      {KernelSet::TIER23_SSE2, "tier23_sse2"},
                                                      {KernelSet::TIER23_AVX2, "tier23_avx2"}};
    for (auto [set, setName] : sets) {
        if (!KernelSetAvailable(set)) continue;
        for (const auto& [slot, run] : SLOTS) {
            std::string name = std::string("BM_Kernel/") + setName + "/" + slot;
            benchmark::RegisterBenchmark(name.c_str(), [set, &run](benchmark::State& state) { RunSlot(state, set, run); });
        }
    }
    return 0;
}();

// The kernels of the blend tables that read a mode table (the same in every set).
void BM_BlendTableKernel(benchmark::State& state) {
    InitKernels();
    BuildRuleWeights(128, 64, 200);
    int mode = BLEND_OVERLAY, variant = static_cast<int>(state.range(0));
    Rows rows;
    for (auto _ : state) {
        uint8_t *d = rows.dst.data(), *s = rows.a.data(), *m = rows.b.data();
        switch (variant) {
            case 0: g_blendOps[BlendSlot(mode, 256)](d, s, 256, 4 * ROW); break;
            case 1: g_blendOps[BlendSlot(mode, 200)](d, s, 200, 4 * ROW); break;
            case 2: g_blendAlphaOps[BlendSlot(mode, 256)](d, s, 256, 4 * ROW); break;
            case 3: g_blendAlphaOps[BlendSlot(mode, 200)](d, s, 200, 4 * ROW); break;
            case 4: g_blendMaskOps[BlendSlot(mode, 200)](d, s, m, 128, 64, 4 * ROW); break;
            default: g_blendMaskAlphaOps[2 * mode](d, s, m, 128, 64, 4 * ROW); break;
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROW);
    const char* names[] = {"full", "opacity", "alpha full", "alpha opacity", "rule", "rule alpha"};
    state.SetLabel(std::string("overlay, ") + names[variant]);
}
BENCHMARK(BM_BlendTableKernel)->DenseRange(0, 5);

// A 1280x720 layer with random colours and alphas blended onto a frame of the same size.
struct Frame {
    std::vector<uint32_t> layer, target;
    Frame() {
        std::vector<uint8_t> a = RandomBytes(4 * FRAME_WIDTH * FRAME_HEIGHT), b = RandomBytes(4 * FRAME_WIDTH * FRAME_HEIGHT);
        layer.assign(reinterpret_cast<uint32_t*>(a.data()), reinterpret_cast<uint32_t*>(a.data()) + FRAME_WIDTH * FRAME_HEIGHT);
        target.assign(reinterpret_cast<uint32_t*>(b.data()), reinterpret_cast<uint32_t*>(b.data()) + FRAME_WIDTH * FRAME_HEIGHT);
    }
};

void BlendFrame(benchmark::State& state, KernelSet set) {
    InitKernels();
    PixelOps ops;
    FillPixelOps(&ops, set);
    Frame frame;
    for (auto _ : state) {
        for (int y = 0; y < FRAME_HEIGHT; ++y) {
            ops.alphaBlend(reinterpret_cast<uint8_t*>(&frame.target[y * FRAME_WIDTH]),
                           reinterpret_cast<const uint8_t*>(&frame.layer[y * FRAME_WIDTH]), 4 * FRAME_WIDTH);
        }
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * FRAME_WIDTH * FRAME_HEIGHT);
}

void BM_AlphaBlendFrame_Engine(benchmark::State& state) {
    BlendFrame(state, KernelSetAvailable(KernelSet::TIER23_AVX2) ? KernelSet::TIER23_AVX2 : KernelSet::TIER23_SSE2);
}
BENCHMARK(BM_AlphaBlendFrame_Engine);

void BM_AlphaBlendFrame_EngineSse2(benchmark::State& state) { BlendFrame(state, KernelSet::TIER23_SSE2); }
BENCHMARK(BM_AlphaBlendFrame_EngineSse2);

void BM_AlphaBlendFrame_Tier1(benchmark::State& state) { BlendFrame(state, KernelSet::TIER1); }
BENCHMARK(BM_AlphaBlendFrame_Tier1);

void BM_AlphaBlendFrame_PixmanOver(benchmark::State& state) {
    Frame frame;
    pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, FRAME_WIDTH, FRAME_HEIGHT, frame.layer.data(), 4 * FRAME_WIDTH);
    pixman_image_t* dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, FRAME_WIDTH, FRAME_HEIGHT, frame.target.data(), 4 * FRAME_WIDTH);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, FRAME_WIDTH, FRAME_HEIGHT);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * FRAME_WIDTH * FRAME_HEIGHT);
}
BENCHMARK(BM_AlphaBlendFrame_PixmanOver);

}  // namespace
