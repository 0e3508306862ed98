#include "compose/blend_tables.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <mutex>
#include <utility>

#include "compose/kernel_scalar.h"

uint8_t g_blendFunctionTables[BLEND_MODE_COUNT][256 * 256];
int32_t g_ruleWeights[256];
BlendKernel g_blendOps[BLEND_SLOT_COUNT];
BlendKernel g_blendAlphaOps[BLEND_SLOT_COUNT];
MaskBlendKernel g_blendMaskOps[BLEND_SLOT_COUNT];
MaskBlendKernel g_blendMaskAlphaOps[BLEND_SLOT_COUNT];

namespace {

constexpr DivTable MakeDivTable() {
    DivTable table{};
    for (int j = 1; j < 256; ++j) {
        for (int i = 0; i < 256; ++i) table[j][i] = static_cast<uint16_t>(256 * i / j);
    }
    return table;
}

}  // namespace

constinit const DivTable g_divTable = MakeDivTable();

namespace {

int Clamp255(int v) { return std::clamp(v, 0, 255); }

// Soft light's correction: s below 128 darkens, above lightens; the edge zone d <= 32 has its own
// curve (so the mode jumps between d = 32 and 33).
int SoftLight(int s, int d) {
    double root = std::sqrt(256.0 - d);
    if (s < 128) return Clamp255(d + (((s - 128) * static_cast<int>(16384.0 - root)) >> 15));
    if (d <= 32) return Clamp255(d + (((s - 128) * static_cast<int>(16384.0 - root * (768 - 8 * d))) >> 15));
    return Clamp255(d + (((s - 128) * static_cast<int>(16384.0 - root)) >> 16));
}

// F(s, d) of mode M; mode 0 (and any other) takes the layer's byte. One function per mode, so the
// table build below runs each formula's loop without a branch on the mode.
template <int M>
int ModeFormula(int s, int d) {
    if constexpr (M == BLEND_ADD) {
        return std::min(255, s + d);
    } else if constexpr (M == BLEND_SUBTRACT) {
        return std::max(0, s - d);
    } else if constexpr (M == BLEND_MULTIPLY) {
        return s * d / 255;
    } else if constexpr (M == BLEND_DIVIDE) {
        if (d == 0) return s > 0 ? 255 : 0;
        return std::min(255, 255 * s / d);
    } else if constexpr (M == BLEND_SCREEN) {
        return s + d - s * d / 255;
    } else if constexpr (M == BLEND_LIGHTEN) {
        return std::max(s, d);
    } else if constexpr (M == BLEND_DARKEN) {
        return std::min(s, d);
    } else if constexpr (M == BLEND_DIFFERENCE) {
        return std::abs(s - d);
    } else if constexpr (M == BLEND_EXCLUSION) {
        return s + d - 2 * (s * d / 255);
    } else if constexpr (M == BLEND_OVERLAY) {
        if (d < 128) return 2 * s * d / 255;
        if (d == 128) return s;
        return 255 - (512 - 2 * d) + s * (512 - 2 * d) / 255;
    } else if constexpr (M == BLEND_COLOR_DODGE) {
        return std::min(255, 256 * d / (256 - s));
    } else if constexpr (M == BLEND_COLOR_BURN) {
        return std::max(0, 255 - 256 * (255 - d) / (s + 1));
    } else if constexpr (M == BLEND_LINEAR_BURN) {
        return Clamp255(s + d - 255);
    } else if constexpr (M == BLEND_HARD_LIGHT) {
        if (s < 128) return 2 * s * d / 255;
        if (s == 128) return d;
        return 255 - (512 - 2 * s) + d * (512 - 2 * s) / 255;
    } else if constexpr (M == BLEND_SOFT_LIGHT) {
        return SoftLight(s, d);
    } else if constexpr (M == BLEND_VIVID_LIGHT) {
        if (s == 0) return 0;
        if (s <= 127) return std::max(0, (510 * s - 65025 + 255 * d) / (2 * s));
        if (s <= 254) return std::min(255, 255 * d / (510 - 2 * s));
        return 255;
    } else if constexpr (M == BLEND_LINEAR_LIGHT) {
        return Clamp255(d + 2 * s - 256);
    } else if constexpr (M == BLEND_PIN_LIGHT) {
        return s < 128 ? std::min(d, 2 * s) : std::max(d, 2 * s - 255);
    } else {
        return s;
    }
}

template <int... M>
constexpr std::array<int (*)(int, int), sizeof...(M)> FormulaTable(std::integer_sequence<int, M...>) {
    return {ModeFormula<M>...};
}

std::once_flag s_modeTableOnce[BLEND_MODE_COUNT];

// The table of mode M, built on its first use (by whichever thread blends with the mode first):
// most games use few of the modes, and a start-up that builds all of them costs milliseconds.
// Mode 0 has no table.
template <int M>
const uint8_t* ModeTable() {
    if constexpr (M == BLEND_NORMAL) {
        return nullptr;
    } else {
        std::call_once(s_modeTableOnce[M], [] {
            uint8_t* table = g_blendFunctionTables[M];
            for (int s = 0; s < 256; ++s) {
                for (int d = 0; d < 256; ++d) table[256 * s + d] = static_cast<uint8_t>(ModeFormula<M>(s, d));
            }
        });
        return g_blendFunctionTables[M];
    }
}

template <int... M>
constexpr std::array<const uint8_t* (*)(), sizeof...(M)> ModeTableTable(std::integer_sequence<int, M...>) {
    return {ModeTable<M>...};
}

// F(s, d) of the mode from its table; mode 0 takes the layer's byte.
template <int M>
int F(const uint8_t* table, int s, int d) {
    if constexpr (M == BLEND_NORMAL) return s;
    else return table[256 * s + d];
}

// All bytes: F(s, d).
template <int M>
void FullOpacity(uint8_t* dst, const uint8_t* src, int, size_t bytes) {
    const uint8_t* table = ModeTable<M>();
    for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(F<M>(table, src[i], dst[i]));
}

// All bytes: d + (((F - d) * o) >> 8).
template <int M>
void Opacity(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    const uint8_t* table = ModeTable<M>();
    for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(dst[i] + (((F<M>(table, src[i], dst[i]) - dst[i]) * o) >> 8));
}

// Difference below full opacity: the product divided rounding toward zero, so a byte with
// F - d = -1 stays d.
void DifferenceOpacity(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    const uint8_t* table = ModeTable<BLEND_DIFFERENCE>();
    for (size_t i = 0; i < bytes; ++i) {
        dst[i] = static_cast<uint8_t>(dst[i] + (F<BLEND_DIFFERENCE>(table, src[i], dst[i]) - dst[i]) * o / 256);
    }
}

// Colour bytes of every whole pixel: d + (((F - d) * w) >> SHIFT), w = weight(pixel's first byte);
// the target's alpha byte is left as it was.
template <int M, int SHIFT, class Weight>
void ColourBytes(uint8_t* dst, const uint8_t* src, size_t bytes, Weight weight) {
    const uint8_t* table = ModeTable<M>();
    for (size_t p = 0; p + 4 <= bytes; p += 4) {
        int w = weight(p);
        for (size_t c = p; c < p + 3; ++c) dst[c] = static_cast<uint8_t>(dst[c] + (((F<M>(table, src[c], dst[c]) - dst[c]) * w) >> SHIFT));
    }
}

// A rule weight of 1 or less leaves the pixel as it was: weight 0 does that in ColourBytes.
int RuleWeight(const uint8_t* mask, size_t p) {
    int w = g_ruleWeights[mask[p]];
    return w <= 1 ? 0 : w;
}

template <int M>
void AlphaFull(uint8_t* dst, const uint8_t* src, int, size_t bytes) {
    ColourBytes<M, 8>(dst, src, bytes, [src](size_t p) { return src[p + 3] + 1; });
}

template <int M>
void AlphaOpacity(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    ColourBytes<M, 8>(dst, src, bytes, [src, o](size_t p) { return (o * (src[p + 3] + 1)) >> 8; });
}

template <int M>
void Rule(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, size_t bytes) {
    ColourBytes<M, 8>(dst, src, bytes, [mask](size_t p) { return RuleWeight(mask, p); });
}

template <int M>
void RuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, size_t bytes) {
    ColourBytes<M, 16>(dst, src, bytes, [src, mask](size_t p) { return RuleWeight(mask, p) * (src[p + 3] + 1); });
}

// Mode 0 with a rule and alpha weighs by a rather than a + 1.
void NormalRuleAlpha(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int, int, size_t bytes) {
    ColourBytes<BLEND_NORMAL, 16>(dst, src, bytes, [src, mask](size_t p) { return RuleWeight(mask, p) * src[p + 3]; });
}

template <int... M>
void FillGeneric(std::integer_sequence<int, M...>, BlendKernel* blendOps, BlendKernel* alphaOps,
                 MaskBlendKernel* maskOps, MaskBlendKernel* maskAlphaOps) {
    ((blendOps[2 * M] = Opacity<M>, blendOps[2 * M + 1] = FullOpacity<M>, alphaOps[2 * M] = AlphaOpacity<M>,
      alphaOps[2 * M + 1] = AlphaFull<M>, maskOps[2 * M] = maskOps[2 * M + 1] = Rule<M>,
      maskAlphaOps[2 * M] = RuleAlpha<M>),
     ...);
}

}  // namespace

int BlendFunction(int mode, int s, int d) {
    static constexpr auto FORMULAS = FormulaTable(std::make_integer_sequence<int, BLEND_MODE_COUNT>{});
    return mode >= 0 && mode < BLEND_MODE_COUNT ? FORMULAS[mode](s, d) : s;
}

const uint8_t* BlendModeTable(int mode) {
    static constexpr auto TABLES = ModeTableTable(std::make_integer_sequence<int, BLEND_MODE_COUNT>{});
    return mode >= 1 && mode < BLEND_MODE_COUNT ? TABLES[mode]() : nullptr;
}

int BlendSlot(int mode, int opacity) {
    if (mode < 0 || mode >= BLEND_MODE_COUNT || opacity < 0 || opacity > 256) return -1;
    return mode * 2 + (opacity >> 8);
}

void BuildRuleWeights(int threshold, int softness, int opacity) {
    int base = kernels::RuleBase(threshold, softness);
    for (int v = 0; v < 256; ++v) {
        int w;
        if (softness == 256) w = v >= 256 - threshold ? 256 : 0;
        else w = std::min(255, ((v * softness) >> 1) + base) + 1;
        // No lower bound: far below the edge the weights are large negative values (a 16-bit
        // softness keeps them within 32 bits).
        g_ruleWeights[v] = (w * opacity) >> 8;
    }
}

void FillBlendKernelTables(const PixelOps& ops, BlendKernel* blendOps, BlendKernel* alphaOps,
                           MaskBlendKernel* maskOps, MaskBlendKernel* maskAlphaOps) {
    for (int k = 0; k < BLEND_SLOT_COUNT; ++k) {
        blendOps[k] = alphaOps[k] = nullptr;
        maskOps[k] = maskAlphaOps[k] = nullptr;
    }
    FillGeneric(std::make_integer_sequence<int, BLEND_MODE_COUNT>{}, blendOps, alphaOps, maskOps, maskAlphaOps);

    blendOps[2 * BLEND_NORMAL] = ops.lerp;
    blendOps[2 * BLEND_NORMAL + 1] = ops.copyRow;
    alphaOps[2 * BLEND_NORMAL] = ops.alphaBlendOpacity;
    alphaOps[2 * BLEND_NORMAL + 1] = ops.alphaBlendRow;
    maskOps[2 * BLEND_NORMAL + 1] = ops.ruleBlend;
    maskAlphaOps[2 * BLEND_NORMAL] = NormalRuleAlpha;
    blendOps[2 * BLEND_ADD] = ops.addScaled;
    blendOps[2 * BLEND_ADD + 1] = ops.addRow;
    blendOps[2 * BLEND_SUBTRACT + 1] = ops.subtractRow;
    blendOps[2 * BLEND_MULTIPLY + 1] = ops.multiplyRow;
    blendOps[2 * BLEND_SCREEN] = ops.screenScaled;
    blendOps[2 * BLEND_SCREEN + 1] = ops.screenRow;
    blendOps[2 * BLEND_LIGHTEN + 1] = ops.lightenRow;
    blendOps[2 * BLEND_DARKEN + 1] = ops.darkenRow;
    blendOps[2 * BLEND_DIFFERENCE] = DifferenceOpacity;
    blendOps[2 * BLEND_LINEAR_BURN + 1] = ops.linearBurnRow;
    blendOps[2 * BLEND_LINEAR_LIGHT + 1] = ops.linearLightRow;
}

void InitBlendTables() {
    // The kernel tables follow g_pixelOps. The mode tables are built on their first use.
    FillBlendKernelTables(g_pixelOps, g_blendOps, g_blendAlphaOps, g_blendMaskOps, g_blendMaskAlphaOps);
}
