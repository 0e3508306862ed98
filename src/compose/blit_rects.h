// Rectangles of the compositor: inclusive 64-bit corners in the coordinates of the layer that
// holds them, and the clipping of one placed copy against a clip window.
#pragma once

#include <cstdint>

// A rectangle that fell wholly outside a layer holds this in all four coordinates.
constexpr int64_t OUTSIDE_RECT = -999999999;

// One copy of a source of srcWidth × srcHeight whose top-left pixel lands at (srcX, srcY) of the
// target, clipped against the clip window; ClipBlitRects fills the fields after the clip window.
struct BlitRects {
    int64_t srcX, srcY;
    int32_t srcWidth, srcHeight;
    int64_t clipX, clipY;
    int32_t clipWidth, clipHeight;
    uint8_t yCase, xCase;  // per axis: 2 when the source starts before the clip, + 1 when it ends after
    int32_t srcOffsetX, srcOffsetY;  // first source pixel copied
    int32_t dstX, dstY;              // first target pixel
    int32_t width, height;           // 0 or less: nothing to copy
};

// Fills the output fields. Disjoint rectangles give a width or height of 0 or less, however far
// apart they lie.
void ClipBlitRects(BlitRects* blit);

// The rectangle (x0, y0, x1, y1) of the pixels a clipped copy writes, in target coordinates.
void BlitTargetRect(const BlitRects& blit, int64_t out[4]);
