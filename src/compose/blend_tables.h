// Blend modes: how a layer's pixels combine with what lies below, the lookup tables the modes read
// and the four tables of row kernels the compositor's blend jobs index.
#pragma once

#include <array>
#include <cstdint>

#include "compose/pixel_ops.h"

enum BlendMode : uint8_t {
    BLEND_NORMAL,
    BLEND_ADD,
    BLEND_SUBTRACT,  // the layer minus the target
    BLEND_MULTIPLY,
    BLEND_DIVIDE,
    BLEND_SCREEN,
    BLEND_LIGHTEN,
    BLEND_DARKEN,
    BLEND_DIFFERENCE,
    BLEND_EXCLUSION,
    BLEND_OVERLAY,
    BLEND_COLOR_DODGE,
    BLEND_COLOR_BURN,
    BLEND_LINEAR_BURN,
    BLEND_HARD_LIGHT,
    BLEND_SOFT_LIGHT,
    BLEND_VIVID_LIGHT,
    BLEND_LINEAR_LIGHT,
    BLEND_PIN_LIGHT,
};
constexpr int BLEND_MODE_COUNT = 19;
constexpr int BLEND_SLOT_COUNT = 40;  // mode * 2 + (opacity >> 8); slots 38 and 39 stay empty

// F(s, d) of modes 1..18 at [mode][256 * s + d], s the layer's byte and d the target's byte.
// Mode 0 has no table (its kernels take s itself). A mode's table is filled on its first use:
// read it through BlendModeTable.
extern uint8_t g_blendFunctionTables[BLEND_MODE_COUNT][256 * 256];
// [j][i] = trunc(256 * i / j) for j >= 1; row 0 is all 0. The OVER kernels' weights. Built by the
// compiler: a start-up neither computes it nor touches its pages.
using DivTable = std::array<std::array<uint16_t, 256>, 256>;
extern const DivTable g_divTable;
// The rule weight of every mask value, built by BuildRuleWeights before a masked layer is drawn.
extern int32_t g_ruleWeights[256];

// Kernel tables. g_blendOps: layers without per-pixel alpha; g_blendAlphaOps: with it; both
// called (dst, src, opacity, bytes). g_blendMaskOps: with a rule layer; g_blendMaskAlphaOps: with
// a rule layer and per-pixel alpha, only its even slots are filled and serve every opacity; both
// called (dst, src, mask row, threshold, softness, bytes).
extern BlendKernel g_blendOps[BLEND_SLOT_COUNT];
extern BlendKernel g_blendAlphaOps[BLEND_SLOT_COUNT];
extern MaskBlendKernel g_blendMaskOps[BLEND_SLOT_COUNT];
extern MaskBlendKernel g_blendMaskAlphaOps[BLEND_SLOT_COUNT];

// F(s, d) of a mode 1..18 from its formula (what the tables hold).
int BlendFunction(int mode, int s, int d);
// The table of a mode 1..18, filled on the first call from any thread; null for other modes.
const uint8_t* BlendModeTable(int mode);
// The slot of a mode at an opacity: mode * 2 + (opacity >> 8), or -1 when the mode is not 0..18
// or the opacity not 0..256. Dispatchers index the tables only through it.
int BlendSlot(int mode, int opacity);
// Fills g_ruleWeights for a rule layer: threshold 0..256 (how much of the layer shows), softness
// (256 a hard edge, otherwise the ramp is about 512 / softness mask values wide) and opacity 0..256.
void BuildRuleWeights(int threshold, int softness, int opacity);
// Fills the four kernel tables with the generic kernels and the slots that hold kernels of ops.
void FillBlendKernelTables(const PixelOps& ops, BlendKernel* blendOps, BlendKernel* alphaOps,
                           MaskBlendKernel* maskOps, MaskBlendKernel* maskAlphaOps);
// Fills the four kernel tables from g_pixelOps (InitPixelOps first; call again after it chose
// another tier).
void InitBlendTables();
