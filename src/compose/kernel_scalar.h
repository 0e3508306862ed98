// The scalar kernels, which define each tier's arithmetic byte for byte, and the one filler that
// turns a kernel set into a PixelOps table. Internal to the compose folder: the SIMD sets derive
// from Tier23, replace the kernels they speed up and finish each row with the scalar kernel.
#pragma once

#include "compose/pixel_ops.h"

namespace kernels {

// Bytes of a row handled by the pair-group form; the bytes after them take the finishing form.
inline size_t GroupBytes(size_t bytes) { return bytes & ~size_t{7}; }

// Kernels with one definition for every tier.
struct Common {
    static void Zero(void* dst, size_t bytes);
    static void Fill8(void* dst, size_t bytes, uint8_t value);
    static void Fill32(void* dst, size_t bytes, uint32_t value);
    static void Copy(void* dst, const void* src, size_t bytes);
    static void Add(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void AddScaled(uint8_t* dst, const uint8_t* src, int o, size_t bytes);
    static void Subtract(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void Multiply(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void ScreenScaled(uint8_t* dst, const uint8_t* src, int o, size_t bytes);
    static void Lighten(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void Darken(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void LinearBurn(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void LinearLight(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void Over(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void OverOpacity(uint8_t* dst, const uint8_t* src, int k, size_t bytes);
    static void OverDstScaled(uint8_t* dst, const uint8_t* src, int k, size_t bytes);
    static void OverBothScaled(uint8_t* dst, const uint8_t* src, int k1, int k2, size_t bytes);
};

// The kernels whose arithmetic differs between tier 1 and tiers 2/3.
template <int TIER>
struct TierKernels : Common {
    static void Lerp(uint8_t* dst, const uint8_t* src, int o, size_t bytes);
    static void AlphaBlend(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void AlphaBlendOpacity(uint8_t* dst, const uint8_t* src, int o, size_t bytes);
    static void RuleBlend(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold, int softness,
                          size_t bytes);
    static void Lerp2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int o, size_t bytes);
    static void Screen(uint8_t* dst, const uint8_t* src, size_t bytes);
    static void Downsample2x2(uint8_t* dst, const uint8_t* src, int srcWidth, int dstWidth);
};
extern template struct TierKernels<1>;
extern template struct TierKernels<3>;
using Tier1 = TierKernels<1>;
using Tier23 = TierKernels<3>;

// The offset of the soft rule edge: the weight of mask value m is ((m * softness) >> 1) + base + 1,
// limited to 256 (the tier-2/3 kernels also limit it below to 1).
// The product is halved after the multiplication, not the softness before it (m * (softness >> 1)):
// this is the weight table's formula (BuildRuleWeights), which the finishing bytes of a row read,
// so every byte of a row gets the same weight for the same mask value wherever it lies in the row.
// Halving the softness first would agree with the table only for an even softness; for an odd one
// it lowers the weight by m >> 1 (up to 127), a visible step between a row's vector body and its
// ends. An even softness gives the same weights either way.
inline int RuleBase(int threshold, int softness) {
    return (softness >> 1) * threshold - 128 * softness + threshold;
}

template <PairKernel K>
void IgnoreOpacity(uint8_t* dst, const uint8_t* src, int, size_t bytes) {
    K(dst, src, bytes);
}

inline void CopyRow(uint8_t* dst, const uint8_t* src, int, size_t bytes) { Common::Copy(dst, src, bytes); }

template <class K>
void FillFrom(PixelOps* ops) {
    *ops = PixelOps{K::Zero,        K::Fill8,         K::Fill32,        K::Copy,
                    K::Lerp,        K::AlphaBlend,    K::AlphaBlendOpacity, K::RuleBlend,
                    K::Lerp2,       K::Add,           K::AddScaled,     K::Subtract,
                    K::Multiply,    K::Screen,        K::ScreenScaled,  K::Lighten,
                    K::Darken,      K::LinearBurn,    K::LinearLight,   K::Downsample2x2,
                    K::Over,        K::OverOpacity,   K::OverDstScaled, K::OverBothScaled,
                    CopyRow,
                    IgnoreOpacity<K::AlphaBlend>,
                    IgnoreOpacity<K::Add>,
                    IgnoreOpacity<K::Subtract>,
                    IgnoreOpacity<K::Multiply>,
                    IgnoreOpacity<K::Screen>,
                    IgnoreOpacity<K::Lighten>,
                    IgnoreOpacity<K::Darken>,
                    IgnoreOpacity<K::LinearBurn>,
                    IgnoreOpacity<K::LinearLight>};
}

// The SIMD sets, defined where this build targets x86.
void FillSse2(PixelOps* ops);
void FillAvx2(PixelOps* ops);

}  // namespace kernels
