// Pixel transforms between layers, run by the layer operation command (#2): pasting one layer
// onto another with alpha, cross-fading two layers into a third, keeping the changed or the equal
// pixels, trimming a layer to its visible pixels, growing or cropping its canvas by margins, and
// the request that hands a layer to the GPU texture upload.
//
// Every placement clips through ClipBlitRects; a layer without pixels is nothing to read and
// nothing to write. When the source and the destination share one buffer, the source is read from
// a copy, so no row reads pixels the same call already wrote. All return 0, or -1 after a report.
#pragma once

#include <cstdint>

struct LayerObject;
struct TreeNode;

// The source composited over the destination with its top-left pixel at (x, y). A source of
// opacity 0 changes nothing; otherwise the destination's per-pixel-alpha flag is set and every
// overlap row is blended by the "over" kernel (weighted by the source opacity below 256).
int PasteLayerOver(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
// The same, the destination's alpha first scaled by its own opacity; the flag is set also at
// source opacity 0.
int PasteLayerOverScaled(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
// Writes the blend of a and b, weight min(factor, 255) + 1 of 256 towards b (the factor read as
// unsigned), into the destination where a placed at (x, y) covers it; b is read at a's offsets,
// so the overlap is also clipped to b's size. Sets the destination's per-pixel-alpha flag.
int CrossFadeLayers(TreeNode* a, TreeNode* b, TreeNode* destination, int32_t x, int32_t y, int32_t factor);
// Over the overlap of the source placed at (x, y): the destination keeps the source pixels that
// differ from its own (equal ones become 0), or with KeepEqualPixels the equal ones (different
// ones become 0). Sets the destination's per-pixel-alpha flag.
int KeepChangedPixels(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
int KeepEqualPixels(TreeNode* source, TreeNode* destination, int32_t x, int32_t y);
// Cuts the source to the box of its pixels whose alpha is not 0, moving only the sides whose
// flag is set (8 top, 4 bottom, 2 left, 1 right); the result replaces the source's picture, or
// the other layer's with intoOther. A source without a visible pixel (or without pixels) changes
// nothing when any flag is set.
int TrimLayer(TreeNode* source, TreeNode* other, uint8_t intoOther, int32_t sides);
// A canvas of (width + left + right) × (height + top + bottom) filled with the key colour, the
// source copied at (left, top); negative margins crop. Replaces the source's picture, or the other
// layer's with intoOther. A size below 1 shows "リサイズ後のサイズが不正です。"; a canvas wider than
// 8192 or whose buffer would pass MAX_LAYER_PIXEL_BYTES (a height of about 65535 at full width)
// shows the size box and reports 100010; either way nothing changes.
int ExtendLayerCanvas(TreeNode* source, TreeNode* other, uint8_t intoOther, int32_t left, int32_t right,
                      int32_t top, int32_t bottom);

// What the GPU texture upload reads to paste a layer into another layer's textures.
struct PasteSpriteRecord {
    float transform[2];  // the destination's last two gpuTransform values
    int32_t width, height;
    uint8_t mipLevels;
    int32_t maxTileWidth, maxTileHeight;
    LayerObject* source;
    LayerObject* destination;
};
extern PasteSpriteRecord g_pasteSprite;
// Fills g_pasteSprite from the destination layer for the texture upload of the graphics-card
// device (gpu/textures.h), which consumes it. 0; -1 for a missing layer.
int PasteSpriteRequest(TreeNode* source, TreeNode* destination);
