// Pixel kernels: every slot of every kernel set on a 1280-pixel row (items = pixels) beside
// pixman's nearest operation on the same row (BM_Kernel/pixman/<slot>), the OVER kernels also with
// a source row through a sprite (overSprite, overOpacitySprite), the blend table kernels
// that read the mode tables beside pixman's OVERLAY in the same variant, and the alpha blend of a
// 1280x720 layer onto a frame beside pixman's OVER on the same buffers. bench/speed_figures.sh
// prints the ratios.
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

// Three rows of four rows of pixels each (the downsampling reads two source rows of 2 x ROW
// pixels) in one buffer, 2048 bytes apart modulo 4096: a read then never waits on an earlier
// write to an address with the same low 12 bits, which would make the figures depend on where the
// allocator put the rows.
struct Rows {
    static constexpr size_t SPAN = 16 * ROW + 2048;
    std::vector<uint8_t> bytes = RandomBytes(3 * SPAN);
    uint8_t *dst = bytes.data(), *a = dst + SPAN, *b = a + SPAN;
    std::vector<uint8_t> sprite = SpriteRow(), premultipliedSprite = Premultiplied(sprite);

    // A row through a sprite: transparent and opaque runs of 8 to 200 pixels with random colours,
    // each run ending in an anti-aliased edge of 1 to 3 pixels of random alpha.
    static std::vector<uint8_t> SpriteRow() {
        std::vector<uint8_t> row = RandomBytes(4 * ROW);
        std::mt19937 random(16);
        bool opaque = false;
        for (size_t p = 0; p < ROW;) {
            size_t run = 8 + random() % 193, edge = 1 + random() % 3;
            for (size_t i = 0; i < run && p < ROW; ++i, ++p) row[4 * p + 3] = opaque ? 255 : 0;
            for (size_t i = 0; i < edge && p < ROW; ++i, ++p) row[4 * p + 3] = static_cast<uint8_t>(1 + random() % 254);
            opaque = !opaque;
        }
        return row;
    }

    // The same pixels as pixman reads them, colour premultiplied by alpha.
    static std::vector<uint8_t> Premultiplied(std::vector<uint8_t> row) {
        for (size_t p = 0; p < row.size(); p += 4) {
            for (size_t c = 0; c < 3; ++c) row[p + c] = static_cast<uint8_t>(row[p + c] * row[p + 3] / 255);
        }
        return row;
    }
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
    {"zero", [](const PixelOps& k, Rows& r) { k.zero(r.dst, 4 * ROW); }},
    {"fill8", [](const PixelOps& k, Rows& r) { k.fill8(r.dst, 4 * ROW, 7); }},
    {"fill32", [](const PixelOps& k, Rows& r) { k.fill32(r.dst, 4 * ROW, 0x80402010); }},
    {"copy", [](const PixelOps& k, Rows& r) { k.copy(r.dst, r.a, 4 * ROW); }},
    {"lerp", [](const PixelOps& k, Rows& r) { k.lerp(r.dst, r.a, 100, 4 * ROW); }},
    {"alphaBlend", [](const PixelOps& k, Rows& r) { k.alphaBlend(r.dst, r.a, 4 * ROW); }},
    {"alphaBlendOpacity", [](const PixelOps& k, Rows& r) { k.alphaBlendOpacity(r.dst, r.a, 200, 4 * ROW); }},
    {"ruleBlendSoft", [](const PixelOps& k, Rows& r) { k.ruleBlend(r.dst, r.a, r.b, 128, 64, 4 * ROW); }},
    {"ruleBlendHard", [](const PixelOps& k, Rows& r) { k.ruleBlend(r.dst, r.a, r.b, 128, 256, 4 * ROW); }},
    {"lerp2", [](const PixelOps& k, Rows& r) { k.lerp2(r.dst, r.a, r.b, 100, 4 * ROW); }},
    {"add", [](const PixelOps& k, Rows& r) { k.add(r.dst, r.a, 4 * ROW); }},
    {"addScaled", [](const PixelOps& k, Rows& r) { k.addScaled(r.dst, r.a, 100, 4 * ROW); }},
    {"subtract", [](const PixelOps& k, Rows& r) { k.subtract(r.dst, r.a, 4 * ROW); }},
    {"multiply", [](const PixelOps& k, Rows& r) { k.multiply(r.dst, r.a, 4 * ROW); }},
    {"screen", [](const PixelOps& k, Rows& r) { k.screen(r.dst, r.a, 4 * ROW); }},
    {"screenScaled", [](const PixelOps& k, Rows& r) { k.screenScaled(r.dst, r.a, 100, 4 * ROW); }},
    {"lighten", [](const PixelOps& k, Rows& r) { k.lighten(r.dst, r.a, 4 * ROW); }},
    {"darken", [](const PixelOps& k, Rows& r) { k.darken(r.dst, r.a, 4 * ROW); }},
    {"linearBurn", [](const PixelOps& k, Rows& r) { k.linearBurn(r.dst, r.a, 4 * ROW); }},
    {"linearLight", [](const PixelOps& k, Rows& r) { k.linearLight(r.dst, r.a, 4 * ROW); }},
    {"downsample2x2", [](const PixelOps& k, Rows& r) { k.downsample2x2(r.dst, r.a, 2 * ROW, ROW); }},
    {"over", [](const PixelOps& k, Rows& r) { k.over(r.dst, r.a, 4 * ROW); }},
    {"overOpacity", [](const PixelOps& k, Rows& r) { k.overOpacity(r.dst, r.a, 200, 4 * ROW); }},
    {"overDstScaled", [](const PixelOps& k, Rows& r) { k.overDstScaled(r.dst, r.a, 200, 4 * ROW); }},
    {"overBothScaled", [](const PixelOps& k, Rows& r) { k.overBothScaled(r.dst, r.a, 200, 100, 4 * ROW); }},
    {"overSprite", [](const PixelOps& k, Rows& r) { k.over(r.dst, r.sprite.data(), 4 * ROW); }},
    {"overOpacitySprite", [](const PixelOps& k, Rows& r) { k.overOpacity(r.dst, r.sprite.data(), 200, 4 * ROW); }},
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
    for (const auto& entry : sets) {
        KernelSet set = entry.first;
        if (!KernelSetAvailable(set)) continue;
        for (const auto& slot : SLOTS) {
            std::string name = std::string("BM_Kernel/") + entry.second + "/" + slot.first;
            const SlotRun* run = &slot.second;
            benchmark::RegisterBenchmark(name.c_str(), [set, run](benchmark::State& state) { RunSlot(state, set, *run); });
        }
    }
    return 0;
}();

// ---- pixman's nearest operation for each slot, on the same rows. pixman reads its 32-bit formats
// as native words, which on a little-endian machine are the engine's BGRA bytes. It has no
// saturating subtract and no linear burn or light: those slots are set beside its saturating ADD,
// the same kind of work per byte. The scaled OVER kernels and the opacity forms are set beside the
// operation with a solid mask of the opacity, the rule kernels beside OVER through a mask row
// (per byte: a component-alpha mask).

enum class Mask { NONE, OPACITY, PIXELS, BYTES };

struct PixmanNearest {
    const char* slot;
    pixman_op_t op;
    pixman_format_code_t source;
    Mask mask;
    bool sprite = false;  // the source is the sprite row
};

constexpr pixman_format_code_t OPAQUE = PIXMAN_x8r8g8b8, ALPHA = PIXMAN_a8r8g8b8;

const PixmanNearest PIXMAN_NEAREST[] = {
    {"lerp", PIXMAN_OP_OVER, OPAQUE, Mask::OPACITY},
    {"alphaBlend", PIXMAN_OP_OVER, ALPHA, Mask::NONE},
    {"alphaBlendOpacity", PIXMAN_OP_OVER, ALPHA, Mask::OPACITY},
    {"ruleBlendSoft", PIXMAN_OP_OVER, OPAQUE, Mask::BYTES},
    {"ruleBlendHard", PIXMAN_OP_OVER, OPAQUE, Mask::PIXELS},
    {"lerp2", PIXMAN_OP_OVER, OPAQUE, Mask::OPACITY},
    {"add", PIXMAN_OP_ADD, ALPHA, Mask::NONE},
    {"addScaled", PIXMAN_OP_ADD, ALPHA, Mask::OPACITY},
    {"subtract", PIXMAN_OP_ADD, ALPHA, Mask::NONE},
    {"multiply", PIXMAN_OP_MULTIPLY, ALPHA, Mask::NONE},
    {"screen", PIXMAN_OP_SCREEN, ALPHA, Mask::NONE},
    {"screenScaled", PIXMAN_OP_SCREEN, ALPHA, Mask::OPACITY},
    {"lighten", PIXMAN_OP_LIGHTEN, ALPHA, Mask::NONE},
    {"darken", PIXMAN_OP_DARKEN, ALPHA, Mask::NONE},
    {"linearBurn", PIXMAN_OP_ADD, ALPHA, Mask::NONE},
    {"linearLight", PIXMAN_OP_ADD, ALPHA, Mask::NONE},
    {"over", PIXMAN_OP_OVER, ALPHA, Mask::NONE},
    {"overOpacity", PIXMAN_OP_OVER, ALPHA, Mask::OPACITY},
    {"overDstScaled", PIXMAN_OP_OVER, ALPHA, Mask::NONE},
    {"overBothScaled", PIXMAN_OP_OVER, ALPHA, Mask::OPACITY},
    {"overSprite", PIXMAN_OP_OVER, ALPHA, Mask::NONE, true},
    {"overOpacitySprite", PIXMAN_OP_OVER, ALPHA, Mask::OPACITY, true},
};

// The variants of BM_BlendTableKernel, as pixman's OVERLAY.
const PixmanNearest PIXMAN_OVERLAY[] = {
    {"0", PIXMAN_OP_OVERLAY, OPAQUE, Mask::NONE},   {"1", PIXMAN_OP_OVERLAY, OPAQUE, Mask::OPACITY},
    {"2", PIXMAN_OP_OVERLAY, ALPHA, Mask::NONE},    {"3", PIXMAN_OP_OVERLAY, ALPHA, Mask::OPACITY},
    {"4", PIXMAN_OP_OVERLAY, OPAQUE, Mask::PIXELS}, {"5", PIXMAN_OP_OVERLAY, ALPHA, Mask::PIXELS},
};

pixman_image_t* Image(pixman_format_code_t format, uint8_t* bytes, int width, int height) {
    return pixman_image_create_bits(format, width, height, reinterpret_cast<uint32_t*>(bytes), 4 * width);
}

void PixmanComposite(benchmark::State& state, const PixmanNearest& n) {
    Rows rows;
    pixman_image_t* src = Image(n.source, n.sprite ? rows.premultipliedSprite.data() : rows.a, ROW, 1);
    pixman_image_t* dst = Image(ALPHA, rows.dst, ROW, 1);
    pixman_image_t* mask = nullptr;
    if (n.mask == Mask::OPACITY) {
        pixman_color_t opacity{0, 0, 0, 200 * 257};
        mask = pixman_image_create_solid_fill(&opacity);
    } else if (n.mask != Mask::NONE) {
        mask = Image(ALPHA, rows.b, ROW, 1);
        pixman_image_set_component_alpha(mask, n.mask == Mask::BYTES);
    }
    for (auto _ : state) {
        pixman_image_composite32(n.op, src, mask, dst, 0, 0, 0, 0, 0, 0, ROW, 1);
        benchmark::ClobberMemory();
    }
    for (pixman_image_t* image : {src, dst, mask}) {
        if (image) pixman_image_unref(image);
    }
    state.SetItemsProcessed(state.iterations() * ROW);
}

// The slots pixman has no compositing operator for: fills, copy and the 2x2 downsampling (a
// bilinear scale by one half samples the middle of each 2x2 block).
template <class Op>
void PixmanRows(benchmark::State& state, Op op) {
    Rows rows;
    for (auto _ : state) {
        op(rows);
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * ROW);
}

void PixmanDownsample(benchmark::State& state) {
    Rows rows;
    pixman_image_t* src = Image(ALPHA, rows.a, 2 * ROW, 2);
    pixman_image_t* dst = Image(ALPHA, rows.dst, ROW, 1);
    pixman_transform_t half;
    pixman_transform_init_scale(&half, pixman_int_to_fixed(2), pixman_int_to_fixed(2));
    pixman_image_set_transform(src, &half);
    pixman_image_set_filter(src, PIXMAN_FILTER_BILINEAR, nullptr, 0);
    for (auto _ : state) {
        pixman_image_composite32(PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, ROW, 1);
        benchmark::ClobberMemory();
    }
    pixman_image_unref(src);
    pixman_image_unref(dst);
    state.SetItemsProcessed(state.iterations() * ROW);
}

uint32_t* Words(uint8_t* bytes) { return reinterpret_cast<uint32_t*>(bytes); }

const int PIXMAN_REGISTERED = [] {
    for (const PixmanNearest& n : PIXMAN_NEAREST) {
        benchmark::RegisterBenchmark((std::string("BM_Kernel/pixman/") + n.slot).c_str(),
                                     [&n](benchmark::State& state) { PixmanComposite(state, n); });
    }
    for (const PixmanNearest& n : PIXMAN_OVERLAY) {
        benchmark::RegisterBenchmark((std::string("BM_BlendTableKernel_Pixman/") + n.slot).c_str(),
                                     [&n](benchmark::State& state) { PixmanComposite(state, n); });
    }
    benchmark::RegisterBenchmark("BM_Kernel/pixman/zero", [](benchmark::State& state) {
        PixmanRows(state, [](Rows& r) { pixman_fill(Words(r.dst), ROW, 32, 0, 0, ROW, 1, 0); });
    });
    benchmark::RegisterBenchmark("BM_Kernel/pixman/fill8", [](benchmark::State& state) {
        PixmanRows(state, [](Rows& r) { pixman_fill(Words(r.dst), ROW, 8, 0, 0, 4 * ROW, 1, 7); });
    });
    benchmark::RegisterBenchmark("BM_Kernel/pixman/fill32", [](benchmark::State& state) {
        PixmanRows(state, [](Rows& r) { pixman_fill(Words(r.dst), ROW, 32, 0, 0, ROW, 1, 0x80402010); });
    });
    benchmark::RegisterBenchmark("BM_Kernel/pixman/copy", [](benchmark::State& state) {
        PixmanRows(state, [](Rows& r) { pixman_blt(Words(r.a), Words(r.dst), ROW, ROW, 32, 32, 0, 0, 0, 0, ROW, 1); });
    });
    benchmark::RegisterBenchmark("BM_Kernel/pixman/downsample2x2", PixmanDownsample);
    return 0;
}();

// The kernels of the blend tables that read a mode table (the same in every set).
void BM_BlendTableKernel(benchmark::State& state) {
    InitKernels();
    BuildRuleWeights(128, 64, 200);
    int mode = BLEND_OVERLAY, variant = static_cast<int>(state.range(0));
    Rows rows;
    for (auto _ : state) {
        uint8_t *d = rows.dst, *s = rows.a, *m = rows.b;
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
