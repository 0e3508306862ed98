// The layer drawing's programs and vertex layout on the graphics-card device. Three GLSL programs
// share one vertex stage: the texture stages (the blend mode's fixed arithmetic on the layer's
// texel and its opacity), the cross-fade pass with a second layer and the rule pass with a rule
// layer's red channel and a softness. Each ends in the colour and alpha that the blend mode's
// blend equation takes as its source, written with red and blue exchanged so that the render
// target's bytes read back as B, G, R, A.
#pragma once

#include <cstdint>

// One corner of a quad: a pre-transformed screen position (pixel centres at whole numbers), the
// diffuse colour (0xAARRGGBB) and eight texture-coordinate sets, of which the drawing uses set 0.
struct LayerVertex {
    float x, y, z, rhw;
    uint32_t diffuse;
    float tex[8][2];
};
static_assert(sizeof(LayerVertex) == 84);

// Which program draws a layer.
enum class EffectPass { STAGES, CROSS_FADE, RULE };

// The values a draw hands to its program.
struct EffectValues {
    int setup;        // the blend set-up: 0, 1, 2, 3, 5, 6, 7 or 9
    float factor;     // the texture factor's alpha: the opacity for set-up 0
    float alphaVal;   // the passes: opacity / 256
    float fadeVal;    // cross-fade: fade / 256; rule: the threshold scaled by the softness
    float fadeVal2;   // rule: the softness
    int magFilter;    // the texture stages' filters: 0 nearest, 1 bilinear, 2 anisotropic (bilinear
    int minFilter;    // here); the passes always sample bilinearly
};

// Makes the device fail as a driver that refuses the vertex layout (1) or the effect's programs (2)
// would (tests); 0 makes both.
extern uint8_t g_gpuEffectFault;

// The vertex array and its buffer: 0, or -1 when the device refused them.
int CreateVertexLayout();
// The three programs and their samplers: 0, or -1 after the box naming what failed.
int CreateShaderEffect();
// Deletes the programs, samplers and vertex layout and clears their names.
void ReleaseEffect();
// Draws the quad of four vertices (a triangle strip) on a render target of the size given with
// the program of `pass`, texture units 0 and 1 bound by the caller. False on a device error.
bool DrawEffectQuad(EffectPass pass, const EffectValues& values, const LayerVertex corners[4], int32_t targetWidth,
                    int32_t targetHeight);
