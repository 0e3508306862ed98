// Layers drawn by the graphics card. Once per frame with a redraw request, window 0's on-GPU
// layers are drawn as textured quads (one per tile) into the device's render target, each with
// its blend mode's set-up and, for a rule transition or a cross-fade, one of the effect's passes;
// the picture is read back into the scene layer, which the processor compositor then composes
// with the rest of the tree. The same drawing of one layer alone serves the screen capture.
#pragma once

#include <cstdint>

struct LayerObject;
struct TreeNode;

// User settings of the texture filters (qzcfg.dat, written by the settings module): 0 nearest,
// 1 bilinear, 2 anisotropic (bilinear on this device); the mip filter is kept (textures have one
// level).
extern int32_t g_magFilter;
extern int32_t g_minFilter;
extern int32_t g_mipFilter;

// The frame of window 0: nothing without a scene layer or a device; else the render target is
// cleared to opaque black, every on-GPU layer under window 0's root is drawn and the picture is
// read back into the scene layer when its size is window 0's game size. A scene layer of another
// size is left as it is; the size box and its log line come once for each size. True when the
// scene layer was filled.
bool RenderSceneD3D();
// Draws the on-GPU layers below the group in list order, passing over children that are not
// on the card, hidden, transparent or without a picture. 0, or -1 when a rule or second-layer
// path does not normalise (reported by the normaliser).
int DrawLayerTreeD3D(TreeNode* group);
// Draws one layer's tiles into the bound render target of targetWidth x targetHeight, with its
// rule layer's or second layer's tiles when given. 0, or -1 after logging a device call that failed
// (the tiles before it stay drawn).
int DrawLayerD3D(const LayerObject* layer, const LayerObject* rule, const LayerObject* second, int32_t targetWidth,
                 int32_t targetHeight);
// Copies the top-left width x height pixels of the render target into a B, G, R, A buffer of that
// size; what lies beyond the render target becomes zero. Logs and leaves the buffer without a device.
void ReadBackRenderTarget(uint8_t* pixels, int32_t width, int32_t height);
// Draws the layer alone into a cleared target of window 0's game size and makes that picture the
// layer's own (its size becomes the game size).
void CaptureScreenToLayer(TreeNode* node);

// Points the layers' questions (is the card drawing, the screen capture) here.
void ConnectDrawingToLayers();
