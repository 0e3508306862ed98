/*
 * Implements the scalar pixel kernels and chooses which kernel set fills the global slot table
 * g_pixelOps. Helpers in the anonymous namespace split each row into a grouped part, whose length
 * GroupBytes decides, and a finishing tail, so the arithmetic a byte gets depends only on its
 * offset in the row. The Common kernels use one arithmetic for every tier, while TierKernels<TIER>
 * picks tier-1 or tier-2/3 rounding at compile time. At start-up InitPixelOps detects processor
 * features, derives g_pixelTier from them and the two permissions, and FillPixelOps installs the
 * matching set.
 */
#include "compose/pixel_ops.h"

#include <algorithm>
#include <cstring>

#include "compose/blend_tables.h"
#include "compose/kernel_scalar.h"

#if defined(__x86_64__) || defined(__i386__)
// Gates the compiler's CPU queries. Without it the feature flags stay zero and the SIMD fill
// functions below fall back to the scalar tier-2/3 set.
#define TAVREN_X86 1
#endif

// Globals are zero-initialised, so every flag reads 0 until DetectCpuFeatures runs.
uint8_t g_cpuHasMmx, g_cpuHas3dNow, g_cpuHas3dNowExt, g_cpuHasSse, g_cpuHasSse2, g_cpuHasSse3, g_cpuHasSsse3,
    g_cpuHasSse41, g_cpuHasSse42, g_cpuHasSse4a, g_cpuHasXop;
uint8_t g_cpuHasAvx2;
// Its slots are null until InitPixelOps (or FillPixelOps on it) has run, so no kernel may be
// called through it before that.
PixelOps g_pixelOps;
// Stays 0 until InitPixelOps sets it to 1, 2 or 3.
int g_pixelTier;
uint8_t g_allowSse;

namespace kernels {
namespace {

uint8_t Clamp255(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }
// Truncates: Div255(254) is 0 and Div255(255 * 255) is 255.
int Div255(int x) { return x / 255; }

// Runs group(i) on the bytes of the whole pixel pairs and finish(i) on the bytes after them.
template <class Group, class Finish>
void SplitRow(size_t bytes, Group group, Finish finish) {
    size_t g = GroupBytes(bytes);
    for (size_t i = 0; i < g; ++i) group(i);
    for (size_t i = g; i < bytes; ++i) finish(i);
}

// Runs finish(p) on the whole pixels after the pixel pairs (p is the pixel's first byte).
template <class Finish>
void FinishPixels(size_t bytes, Finish finish) {
    // Stops while four bytes remain, so a trailing partial pixel is left untouched.
    for (size_t p = GroupBytes(bytes); p + 4 <= bytes; p += 4) finish(p);
}

// op receives the source byte first and the destination byte second; each destination byte is read
// before it is overwritten.
template <class Op>
void EachByte(uint8_t* dst, const uint8_t* src, size_t bytes, Op op) {
    for (size_t i = 0; i < bytes; ++i) dst[i] = static_cast<uint8_t>(op(src[i], dst[i]));
}

// Colour bytes of the pixel at p: d + (((s - d) * w) >> 8).
void BlendColour(uint8_t* dst, const uint8_t* src, size_t p, int w) {
    // w runs 1..256, and 256 copies the source exactly: d + (s - d). The alpha byte is not
    // written.
    for (size_t c = 0; c < 3; ++c) dst[p + c] = static_cast<uint8_t>(dst[p + c] + (((src[p + c] - dst[p + c]) * w) >> 8));
}

// Tier 1's rule kernel: per pixel, the weight of the mask's blue byte; colour bytes only.
void RulePixels(uint8_t* dst, const uint8_t* src, const uint8_t* mask, size_t bytes) {
    for (size_t p = 0; p + 4 <= bytes; p += 4) {
        // mask[p] is the blue byte of the mask pixel. The table's weight applies to the whole
        // pixel.
        int w = g_ruleWeights[mask[p]];
        // A weight of 0 or 1 leaves the pixel as it is.
        if (w <= 1) continue;
        for (size_t c = 0; c < 3; ++c) dst[p + c] = static_cast<uint8_t>(dst[p + c] - (((dst[p + c] - src[p + c]) * w) >> 8));
    }
}

// The OVER family: combines the destination alpha da (already scaled) with the source alpha and
// weights the source by k (65536 = 1, at most 1 so every byte stays between d and s).
void OverRow(uint8_t* dst, const uint8_t* src, int k1, int k2, size_t bytes) {
    k1 = std::clamp(k1, 0, 256);
    k2 = std::clamp(k2, 0, 256);
    for (size_t p = 0; p + 4 <= bytes; p += 4) {
        // k1 scales only the destination alpha; the source alpha enters unscaled.
        int da = (dst[p + 3] * k1) >> 8, sa = src[p + 3];
        // Example with k1 = k2 = 256, da = 0, sa = 200: na = 0 + ((200 - 0) * 256 >> 8) = 200. The
        // mask keeps na within a byte.
        int na = (da + (((sa - Div255(da * sa)) * k2) >> 8)) & 255;
        // The cap keeps w at 65536 or less, so after the 16-bit shift each colour byte lands
        // between d and s.
        int w = std::min(65536, g_divTable[na][sa] * k2);
        for (size_t c = 0; c < 3; ++c) dst[p + c] = static_cast<uint8_t>(dst[p + c] + (((src[p + c] - dst[p + c]) * w) >> 16));
        dst[p + 3] = static_cast<uint8_t>(na);
    }
}

}  // namespace

void Common::Zero(void* dst, size_t bytes) { memset(dst, 0, bytes); }
void Common::Fill8(void* dst, size_t bytes, uint8_t value) { memset(dst, value, bytes); }

void Common::Fill32(void* dst, size_t bytes, uint32_t value) {
    auto* out = static_cast<uint8_t*>(dst);
    for (size_t p = 0; p + 4 <= bytes; p += 4) memcpy(out + p, &value, 4);
}

void Common::Copy(void* dst, const void* src, size_t bytes) { memcpy(dst, src, bytes); }

void Common::Add(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // Saturating per-byte sum over every byte, the alpha byte included.
    EachByte(dst, src, bytes, [](int s, int d) { return std::min(255, d + s); });
}

void Common::AddScaled(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    SplitRow(
        bytes, [&](size_t i) { dst[i] = static_cast<uint8_t>(std::min(255, dst[i] + ((src[i] * o) >> 8))); },
        [&](size_t i) {
            int d = dst[i];
            dst[i] = static_cast<uint8_t>(d + (((std::min(255, d + src[i]) - d) * o) >> 8));
        });
}

void Common::Subtract(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // Source minus destination, floored at 0.
    EachByte(dst, src, bytes, [](int s, int d) { return std::max(0, s - d); });
}

void Common::Multiply(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // Rounds bytes down to whole pixels. For bytes = 10, eight bytes take (d * (s + 1)) >> 8 and
    // the last two take the exact division by 255.
    size_t whole = bytes & ~size_t{3};
    EachByte(dst, src, whole, [](int s, int d) { return (d * (s + 1)) >> 8; });
    EachByte(dst + whole, src + whole, bytes - whole, [](int s, int d) { return Div255(s * d); });
}

void Common::ScreenScaled(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    EachByte(dst, src, bytes, [o](int s, int d) { return d + (((s - Div255(s * d)) * o) >> 8); });
}

void Common::Lighten(uint8_t* dst, const uint8_t* src, size_t bytes) {
    EachByte(dst, src, bytes, [](int s, int d) { return std::max(d, s); });
}

void Common::Darken(uint8_t* dst, const uint8_t* src, size_t bytes) {
    EachByte(dst, src, bytes, [](int s, int d) { return std::min(d, s); });
}

void Common::LinearBurn(uint8_t* dst, const uint8_t* src, size_t bytes) {
    EachByte(dst, src, bytes, [](int s, int d) { return Clamp255(d + s - 255); });
}

void Common::LinearLight(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // Clamped to 0..255; s = 128 leaves d unchanged.
    EachByte(dst, src, bytes, [](int s, int d) { return Clamp255(d + 2 * s - 256); });
}

void Common::Over(uint8_t* dst, const uint8_t* src, size_t bytes) {
    // Full weight: na = da + sa - da*sa/255 and w = 256*sa/na, the same as OverRow at k = 256.
    OverRow(dst, src, 256, 256, bytes);
}
// Source weight k, destination alpha unscaled.
void Common::OverOpacity(uint8_t* dst, const uint8_t* src, int k, size_t bytes) { OverRow(dst, src, 256, k, bytes); }
// Destination alpha scaled by k, source weight full.
void Common::OverDstScaled(uint8_t* dst, const uint8_t* src, int k, size_t bytes) { OverRow(dst, src, k, 256, bytes); }
void Common::OverBothScaled(uint8_t* dst, const uint8_t* src, int k1, int k2, size_t bytes) {
    OverRow(dst, src, k1, k2, bytes);
}

// ---- the kernels that differ between tier 1 and tiers 2/3

template <int TIER>
void TierKernels<TIER>::Lerp2(uint8_t* dst, const uint8_t* a, const uint8_t* b, int o, size_t bytes) {
    SplitRow(
        bytes,
        [&](size_t i) {
            int x = a[i], y = b[i];
            // Interpolates from whichever end is nearer to o, so the product's truncation stays
            // small.
            if (o < 128) dst[i] = static_cast<uint8_t>(x + (((y - x) * o) >> 8));
            else if (o > 128) dst[i] = static_cast<uint8_t>(y + (((x - y) * (256 - o)) >> 8));
            else dst[i] = static_cast<uint8_t>(TIER == 1 ? (x >> 1) + (y >> 1) : (x + y + 1) >> 1);
        },
        [&](size_t i) { dst[i] = static_cast<uint8_t>(a[i] + (((b[i] - a[i]) * o) >> 8)); });
}

template <int TIER>
void TierKernels<TIER>::Lerp(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    // In-place use is valid because Lerp2 reads a[i] and b[i] before writing dst[i].
    Lerp2(dst, dst, src, o, bytes);
}

template <int TIER>
void TierKernels<TIER>::AlphaBlend(uint8_t* dst, const uint8_t* src, size_t bytes) {
    SplitRow(
        bytes,
        [&](size_t i) {
            // First byte of the pixel that byte i belongs to, so all four bytes of a pixel share
            // its alpha.
            size_t p = i & ~size_t{3};
            // The red byte enters both weights as a small bias below one part in 256.
            int a = src[p + 3], r = src[p + 2], s = src[i], d = dst[i];
            if constexpr (TIER == 1) dst[i] = Clamp255(d + ((a * ((s - d) >> 1)) >> 7));
            else dst[i] = static_cast<uint8_t>(std::min(255, ((s * (256 * a + r)) >> 16) + ((d * (256 * (255 - a) + r)) >> 16)));
        },
        [](size_t) {});
    // The tail lambda above is empty; whole pixels after the pairs blend only their colour bytes
    // here, with weight alpha + 1, so their alpha byte stays.
    FinishPixels(bytes, [&](size_t p) { BlendColour(dst, src, p, src[p + 3] + 1); });
}

template <int TIER>
void TierKernels<TIER>::AlphaBlendOpacity(uint8_t* dst, const uint8_t* src, int o, size_t bytes) {
    SplitRow(
        bytes,
        [&](size_t i) {
            // With o at most 256, the scaled alpha a stays within 0..255.
            int a = (src[(i & ~size_t{3}) + 3] * o) >> 8, s = src[i], d = dst[i];
            if constexpr (TIER == 1) dst[i] = static_cast<uint8_t>((d * (256 - a) + s * (a + 1)) >> 8);
            else dst[i] = static_cast<uint8_t>(std::min(255, ((d * (255 - a)) >> 8) + ((s * a) >> 8)));
        },
        [](size_t) {});
    FinishPixels(bytes, [&](size_t p) {
        int a = (src[p + 3] * o) >> 8;
        if constexpr (TIER == 1) {
            // Tier 1's tail truncates each product separately, unlike its grouped form, which sums
            // before shifting.
            for (size_t c = p; c < p + 3; ++c) dst[c] = static_cast<uint8_t>(((dst[c] * (256 - a)) >> 8) + ((src[c] * (a + 1)) >> 8));
        } else {
            BlendColour(dst, src, p, a + 1);
        }
    });
}

// Tier 1 and the hard edge weigh whole pixels by the mask's blue byte; the soft edge of tiers 2/3
// weighs every byte by the mask byte at its place.
template <int TIER>
void TierKernels<TIER>::RuleBlend(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold,
                                  int softness, size_t bytes) {
    // Tier 1 and full softness take the whole-pixel path with table weights, ignoring threshold.
    if (TIER == 1 || softness == 256) return RulePixels(dst, src, mask, bytes);
    int base = RuleBase(threshold, softness);
    SplitRow(
        bytes,
        [&](size_t i) {
            // The clamp keeps w within 1..256.
            int w = std::clamp(((mask[i] * softness) >> 1) + base, 0, 255) + 1;
            dst[i] = static_cast<uint8_t>(dst[i] + ((src[i] * w) >> 8) - ((dst[i] * w) >> 8));
        },
        [&](size_t i) {
            // Finishing bytes use the table weight of their own mask byte and skip weights of 0 or
            // 1.
            int w = g_ruleWeights[mask[i]];
            if (w > 1) dst[i] = static_cast<uint8_t>(dst[i] - (((dst[i] - src[i]) * w) >> 8));
        });
}

template <int TIER>
void TierKernels<TIER>::Screen(uint8_t* dst, const uint8_t* src, size_t bytes) {
    SplitRow(
        bytes,
        [&](size_t i) {
            int s = src[i], d = dst[i];
            // Tier 1 multiplies by s + 1, so d = s = 255 gives exactly 255. Tiers 2/3 would reach
            // 510 - 254 = 256 there, which the min caps at 255.
            dst[i] = static_cast<uint8_t>(std::min(255, d + s - ((d * (TIER == 1 ? s + 1 : s)) >> 8)));
        },
        [&](size_t i) { dst[i] = static_cast<uint8_t>(src[i] + dst[i] - Div255(src[i] * dst[i])); });
}

// Tier 1 averages the four pixels at once, tiers 2/3 each column pair first, rounding up.
template <int TIER>
void TierKernels<TIER>::Downsample2x2(uint8_t* dst, const uint8_t* src, int srcWidth, int dstWidth) {
    // The next source row, srcWidth pixels further on.
    const uint8_t* below = src + 4 * static_cast<size_t>(srcWidth);
    auto v = [](int x, int y) { return (x + y + 1) >> 1; };
    // A negative dstWidth writes nothing.
    for (size_t i = 0; i < 4 * static_cast<size_t>(std::max(dstWidth, 0)); ++i) {
        // Maps destination byte i to the same channel of source pixel 2 × (i / 4). For example, i
        // = 5 gives j = 9, channel 1 of source pixel 2.
        size_t j = (i & ~size_t{3}) * 2 + (i & 3);
        // For source bytes 1, 2, 2, 2, tier 1 gives 7 >> 2 = 1, while tiers 2/3 give v(v(1, 2),
        // v(2, 2)) = v(2, 2) = 2.
        if constexpr (TIER == 1) dst[i] = static_cast<uint8_t>((src[j] + src[j + 4] + below[j] + below[j + 4]) >> 2);
        else dst[i] = static_cast<uint8_t>(v(v(src[j], below[j]), v(src[j + 4], below[j + 4])));
    }
}

// Only tiers 1 and 3 are instantiated here; tier 2 installs the same kernels as tier 3.
template struct TierKernels<1>;
template struct TierKernels<3>;

#ifndef TAVREN_X86
void FillSse2(PixelOps* ops) { FillFrom<Tier23>(ops); }
void FillAvx2(PixelOps* ops) { FillFrom<Tier23>(ops); }
#endif

}  // namespace kernels

// Off x86 no flag is written, so all stay 0 and InitPixelOps chooses tier 1.
void DetectCpuFeatures() {
#ifdef TAVREN_X86
    // The compiler's runtime has read CPUID before the program starts (leaves 1 and 0x80000001
    // among others); its answers are taken, as every CPUID costs a trap to the hypervisor on a
    // virtual machine, some microseconds each.
    __builtin_cpu_init();
    g_cpuHasMmx = __builtin_cpu_supports("mmx") ? 1 : 0;
    g_cpuHasSse = __builtin_cpu_supports("sse") ? 1 : 0;
    g_cpuHasSse2 = __builtin_cpu_supports("sse2") ? 1 : 0;
    g_cpuHasSse3 = __builtin_cpu_supports("sse3") ? 1 : 0;
    g_cpuHasSsse3 = __builtin_cpu_supports("ssse3") ? 1 : 0;
    g_cpuHasSse41 = __builtin_cpu_supports("sse4.1") ? 1 : 0;
    g_cpuHasSse42 = __builtin_cpu_supports("sse4.2") ? 1 : 0;
    g_cpuHas3dNow = __builtin_cpu_supports("3dnow") ? 1 : 0;
    g_cpuHas3dNowExt = __builtin_cpu_supports("3dnowp") ? 1 : 0;
    g_cpuHasSse4a = __builtin_cpu_supports("sse4a") ? 1 : 0;
    g_cpuHasXop = __builtin_cpu_supports("xop") ? 1 : 0;
    g_cpuHasAvx2 = __builtin_cpu_supports("avx2") ? 1 : 0;
#endif
}

bool KernelSetAvailable(KernelSet set) {
#ifdef TAVREN_X86
    // Initialises the query itself, so this works even before DetectCpuFeatures.
    __builtin_cpu_init();
    if (set == KernelSet::TIER23_SSE2) return __builtin_cpu_supports("sse2");
    if (set == KernelSet::TIER23_AVX2) return __builtin_cpu_supports("avx2");
    // The scalar sets run on any processor.
    return true;
#else
    return set == KernelSet::TIER1 || set == KernelSet::TIER23;
#endif
}

void FillPixelOps(PixelOps* ops, KernelSet set) {
    // Every enumerator is handled; a value outside them leaves ops untouched.
    switch (set) {
        case KernelSet::TIER1: return kernels::FillFrom<kernels::Tier1>(ops);
        case KernelSet::TIER23: return kernels::FillFrom<kernels::Tier23>(ops);
        case KernelSet::TIER23_SSE2: return kernels::FillSse2(ops);
        case KernelSet::TIER23_AVX2: return kernels::FillAvx2(ops);
    }
}

void InitPixelOps(bool allowSse, bool allowSse2) {
    DetectCpuFeatures();
    g_pixelTier = 1;
    // The SSE2 check below runs independently, so with SSE2 present, allowSse = false and
    // allowSse2 = true still gives tier 3.
    if (g_cpuHasSse && allowSse) g_pixelTier = 2;
    if (g_cpuHasSse2 && allowSse2) g_pixelTier = 3;
    KernelSet set = KernelSet::TIER1;
    if (g_pixelTier > 1) {
        set = KernelSet::TIER23;
        if (KernelSetAvailable(KernelSet::TIER23_SSE2)) set = KernelSet::TIER23_SSE2;
        // Checked last so AVX2 wins over SSE2 when both are present.
        if (KernelSetAvailable(KernelSet::TIER23_AVX2)) set = KernelSet::TIER23_AVX2;
    }
    FillPixelOps(&g_pixelOps, set);
}
