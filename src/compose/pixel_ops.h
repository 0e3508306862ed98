// The pixel-kernel library: every row-level pixel operation of the engine goes through the slots
// of g_pixelOps, filled once at start-up for the processor's tier.
//
// Rows are BGRA bytes (blue, green, red, alpha). "bytes" arguments are byte counts, 4 x pixels for
// every kernel but ZERO, FILL8 and COPY; kernels that work on whole pixels leave a trailing partial
// pixel as it is. o is an opacity 0..256, k, k1 and k2 are factors 0..256 in 1/256.
//
// Two arithmetic tiers exist. Tier 1 and tiers 2/3 differ in the rounding of several kernels; each
// kernel handles a row in groups of two pixels and runs its "finishing" form on an odd last pixel
// (the multiply kernels group by one pixel and finish trailing bytes). Which form a pixel gets
// depends only on its index from the row start, never on the address, so a kernel gives the same
// bytes for any alignment. The scalar kernels of kernel_scalar.h define each tier; the SIMD kernel
// sets (SSE2, AVX2) compute the tier-2/3 arithmetic and give the same bytes.
#pragma once

#include <cstddef>
#include <cstdint>

using ZeroKernel = void (*)(void* dst, size_t bytes);
using Fill8Kernel = void (*)(void* dst, size_t bytes, uint8_t value);
using Fill32Kernel = void (*)(void* dst, size_t bytes, uint32_t value);
using CopyKernel = void (*)(void* dst, const void* src, size_t bytes);
using PairKernel = void (*)(uint8_t* dst, const uint8_t* src, size_t bytes);
// Also the call shape of the blend tables g_blendOps and g_blendAlphaOps.
using BlendKernel = void (*)(uint8_t* dst, const uint8_t* src, int o, size_t bytes);
// Also the call shape of g_blendMaskOps and g_blendMaskAlphaOps: mask is the rule layer's row.
using MaskBlendKernel = void (*)(uint8_t* dst, const uint8_t* src, const uint8_t* mask, int threshold,
                                 int softness, size_t bytes);
using Lerp2Kernel = void (*)(uint8_t* dst, const uint8_t* a, const uint8_t* b, int o, size_t bytes);
using DownsampleKernel = void (*)(uint8_t* dst, const uint8_t* src, int srcWidth, int dstWidth);
using OverBothKernel = void (*)(uint8_t* dst, const uint8_t* src, int k1, int k2, size_t bytes);

struct PixelOps {
    ZeroKernel zero;                      // all bytes 0
    Fill8Kernel fill8;                    // all bytes = value
    Fill32Kernel fill32;                  // every whole pixel = value
    CopyKernel copy;                      // bytes copied (the regions do not overlap)
    BlendKernel lerp;                     // dst from dst towards src by o
    PairKernel alphaBlend;                // src over dst by the source alpha
    BlendKernel alphaBlendOpacity;        // the same, the alpha scaled by o
    MaskBlendKernel ruleBlend;            // src over dst through the rule weights (opacity 256)
    Lerp2Kernel lerp2;                    // dst from a towards b by o
    PairKernel add;
    BlendKernel addScaled;
    PairKernel subtract;                  // src minus dst
    PairKernel multiply;
    PairKernel screen;
    BlendKernel screenScaled;
    PairKernel lighten;
    PairKernel darken;
    PairKernel linearBurn;
    PairKernel linearLight;
    DownsampleKernel downsample2x2;       // halves a row pair: dst pixel i from src 2i, 2i+1 and below
    PairKernel over;                      // src over dst, both with alpha: the alpha is combined
    BlendKernel overOpacity;              // the same, the source weighted by k
    BlendKernel overDstScaled;            // the destination alpha first scaled by k
    OverBothKernel overBothScaled;        // destination alpha by k1, source weight k2

    // The full-opacity kernels above in the call shape of the blend tables (the opacity ignored),
    // for the slots of the blend tables that hold them.
    BlendKernel copyRow, alphaBlendRow, addRow, subtractRow, multiplyRow, screenRow, lightenRow,
        darkenRow, linearBurnRow, linearLightRow;
};

// The kernel sets. TIER1 and TIER23 are the scalar definitions of the two arithmetic tiers; the
// SIMD sets compute TIER23's arithmetic.
enum class KernelSet { TIER1, TIER23, TIER23_SSE2, TIER23_AVX2 };

// Processor features, 1 = present, set by DetectCpuFeatures.
extern uint8_t g_cpuHasMmx, g_cpuHas3dNow, g_cpuHas3dNowExt, g_cpuHasSse, g_cpuHasSse2, g_cpuHasSse3,
    g_cpuHasSsse3, g_cpuHasSse41, g_cpuHasSse42, g_cpuHasSse4a, g_cpuHasXop;
// AVX2 with the operating system's support for its registers; chooses the wider tier-2/3 set.
extern uint8_t g_cpuHasAvx2;

extern PixelOps g_pixelOps;
extern int g_pixelTier;  // 1, 2 or 3, chosen by InitPixelOps
// The user settings' permission for the SSE forms (the settings loader fills it). Besides choosing
// tier 2 it chooses the filtered scaler (ChosenStretchFiltered, compose/scalers.h), which the SSE2
// permission does not: tier 3 may run with it off.
extern uint8_t g_allowSse;

void DetectCpuFeatures();
// True when this build and processor can run the set.
bool KernelSetAvailable(KernelSet set);
void FillPixelOps(PixelOps* ops, KernelSet set);
// Detects the processor and fills g_pixelOps: tier 1; tier 2 when SSE is present and allowed;
// tier 3 when SSE2 is present and allowed. Tiers 2 and 3 install the same kernels, the widest set
// the processor runs.
void InitPixelOps(bool allowSse, bool allowSse2);
