/*
 * Combines layer pictures pixel by pixel for the layer operation command. It pastes with opacity,
 * cross-fades two layers into a third, keeps changed or equal pixels, trims to the visible box,
 * grows or crops the canvas, and records a sprite paste for the GPU drawing. Most pixel work goes
 * through ForEachOverlapRow: it clips the source placed at (x, y) to the destination, reads from a
 * private copy when both share one buffer, hands each overlapping row to a per-operation lambda,
 * then invalidates the destination up to the root. Trim and extend instead build a new buffer and
 * pass it to ReplacePicture, which frees the old one.
 */
#include "layers/layer_transforms.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "compose/blit_rects.h"
#include "compose/pixel_ops.h"
#include "core/errors.h"
#include "images/filters.h"
#include "images/image_decode.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "platform/platform.h"

// Each call of PasteSpriteRequest overwrites the whole record; nothing in this file queues more
// than one request.
PasteSpriteRecord g_pasteSprite;

namespace {

// Lets a unique_ptr release buffers from AllocLayerPixels with free, the same way ReplacePicture
// frees a layer's old pixels.
struct FreePixels {
    void operator()(uint8_t* p) const { std::free(p); }
};
using OwnedPixels = std::unique_ptr<uint8_t, FreePixels>;

// A buffer with a non-positive side counts as no picture, so such a layer is skipped as a source
// and gives a zero clip size as a destination.
bool HasPicture(const LayerObject* object) { return object->pixels && object->width > 0 && object->height > 0; }

// Opacity works on a 0..256 scale where 256 selects the unscaled pixel ops; for example 300
// becomes 256 and -5 becomes 0.
int Opacity(const LayerObject* object) { return std::clamp<int>(object->opacity, 0, 256); }

// The overlap of a width × height source placed with its top-left pixel at (x, y) on the
// destination; empty when either has no picture.
BlitRects Overlap(int64_t x, int64_t y, int32_t width, int32_t height, const LayerObject* destination) {
    BlitRects b{};
    b.srcX = x;
    b.srcY = y;
    b.srcWidth = width;
    b.srcHeight = height;
    b.clipWidth = HasPicture(destination) ? destination->width : 0;
    b.clipHeight = HasPicture(destination) ? destination->height : 0;
    ClipBlitRects(&b);
    return b;
}

// The source's pixels for reading: its own buffer, or a copy of it when the destination writes
// into that same buffer. Null after a report (the copy could not be made).
const uint8_t* ReadablePixels(const LayerObject* source, const LayerObject* destination, OwnedPixels* copy) {
    // Reading and writing one buffer row by row could read pixels that earlier rows already
    // overwrote, so a full copy is taken instead.
    if (source->pixels != destination->pixels) return source->pixels;
    copy->reset(AllocLayerPixels(nullptr, source->width, source->height, nullptr));
    // When the allocation fails the copy stays null and that null is returned; a copy lives only
    // as long as the caller's OwnedPixels.
    if (*copy) std::memcpy(copy->get(), source->pixels, LayerPixelBytes(source->width, source->height));
    return copy->get();
}

// y is 64-bit so y * width cannot overflow 32 bits on large layers; pixels are 4 bytes, with rows
// packed at the layer's width.
uint8_t* PixelAt(uint8_t* pixels, int32_t width, int64_t x, int64_t y) { return pixels + 4 * (y * width + x); }
const uint8_t* PixelAt(const uint8_t* pixels, int32_t width, int64_t x, int64_t y) {
    return pixels + 4 * (y * width + x);
}

// Runs row(destination row, source row, bytes) over the overlap of the source placed at (x, y)
// on the destination, then marks the destination dirty. 0, or -1 after a report.
template <class Row>
int ForEachOverlapRow(const LayerObject* source, TreeNode* destinationNode, int32_t x, int32_t y, Row row) {
    LayerObject* destination = LayerOf(destinationNode);
    // A source without a picture is a successful no-op and leaves the destination undirtied.
    if (!HasPicture(source)) return 0;
    const BlitRects b = Overlap(x, y, source->width, source->height, destination);
    if (b.width <= 0 || b.height <= 0) return 0;
    OwnedPixels copy;
    const uint8_t* pixels = ReadablePixels(source, destination, &copy);
    if (!pixels) return -1;
    // Each row is b.width pixels; destination rows start at (dstX, dstY + r) and source rows at
    // (srcOffsetX, srcOffsetY + r).
    for (int32_t r = 0; r < b.height; ++r) {
        row(PixelAt(destination->pixels, destination->width, b.dstX, int64_t{b.dstY} + r),
            PixelAt(pixels, source->width, b.srcOffsetX, int64_t{b.srcOffsetY} + r), size_t{4} * b.width);
    }
    InvalidateToRoot(destinationNode);
    return 0;
}

// Copies the source placed at (x, y) into a width × height buffer, clipped to it.
void CopyPlaced(const LayerObject* source, uint8_t* pixels, int32_t width, int32_t height, int64_t x, int64_t y) {
    // The only caller, ExtendLayerCanvas, passes a freshly allocated buffer, so source and
    // destination are always distinct here.
    if (!HasPicture(source)) return;
    BlitRects b{};
    b.srcX = x;
    b.srcY = y;
    b.srcWidth = source->width;
    b.srcHeight = source->height;
    b.clipWidth = width;
    b.clipHeight = height;
    ClipBlitRects(&b);
    for (int32_t r = 0; r < b.height; ++r) {
        g_pixelOps.copy(PixelAt(pixels, width, b.dstX, int64_t{b.dstY} + r),
                        PixelAt(source->pixels, source->width, b.srcOffsetX, int64_t{b.srcOffsetY} + r),
                        size_t{4} * b.width);
    }
}

// Gives the target a new picture, freeing the old one, and marks its new extent dirty.
void ReplacePicture(TreeNode* node, uint8_t* pixels, int64_t width, int64_t height) {
    // Takes ownership of pixels, which must hold width × height pixels; hasAlpha and the other
    // fields are left to the caller.
    LayerObject* object = LayerOf(node);
    std::free(object->pixels);
    object->pixels = pixels;
    object->width = static_cast<int32_t>(width);
    object->height = static_cast<int32_t>(height);
    InvalidateToRoot(node);
}

// Keeps, over the overlap, the destination pixels for which (destination == source) equals
// keepEqual and sets the others: to the source pixel when they differ, else to 0.
int KeepPixels(TreeNode* sourceNode, TreeNode* destinationNode, int32_t x, int32_t y, bool keepEqual) {
    const LayerObject* source = LayerOf(sourceNode);
    LayerObject* destination = LayerOf(destinationNode);
    if (!source || !destination) return 0;
    // Set even when nothing overlaps, since the row loop may write all-zero pixels into the
    // destination.
    destination->hasAlpha = 1;
    return ForEachOverlapRow(source, destinationNode, x, y, [keepEqual](uint8_t* d, const uint8_t* s, size_t bytes) {
        for (size_t i = 0; i < bytes; i += 4) {
            const bool equal = std::memcmp(d + i, s + i, 4) == 0;
            if (keepEqual && !equal) std::memset(d + i, 0, 4);
            if (!keepEqual) {
                if (equal) {
                    std::memset(d + i, 0, 4);
                } else {
                    std::memcpy(d + i, s + i, 4);
                }
            }
        }
    });
}

}  // namespace

int PasteLayerOver(TreeNode* sourceNode, TreeNode* destinationNode, int32_t x, int32_t y) {
    const LayerObject* source = LayerOf(sourceNode);
    LayerObject* destination = LayerOf(destinationNode);
    if (!source || !destination) return 0;
    const int opacity = Opacity(source);
    // A source with opacity 0 changes nothing and returns before hasAlpha is touched or anything
    // is invalidated.
    if (opacity == 0) return 0;
    destination->hasAlpha = 1;
    return ForEachOverlapRow(source, destinationNode, x, y, [opacity](uint8_t* d, const uint8_t* s, size_t bytes) {
        // At 256 the source needs no opacity scaling, so the plain over op is used.
        if (opacity == 256) {
            g_pixelOps.over(d, s, bytes);
        } else {
            g_pixelOps.overOpacity(d, s, opacity, bytes);
        }
    });
}

int PasteLayerOverScaled(TreeNode* sourceNode, TreeNode* destinationNode, int32_t x, int32_t y) {
    const LayerObject* source = LayerOf(sourceNode);
    LayerObject* destination = LayerOf(destinationNode);
    if (!source || !destination) return 0;
    destination->hasAlpha = 1;
    const int opacity = Opacity(source);
    // Unlike PasteLayerOver there is no early return at opacity 0; the destination's opacity is
    // always passed to the pixel ops.
    const int destinationOpacity = Opacity(destination);
    return ForEachOverlapRow(source, destinationNode, x, y, [=](uint8_t* d, const uint8_t* s, size_t bytes) {
        if (opacity == 256) {
            g_pixelOps.overDstScaled(d, s, destinationOpacity, bytes);
        } else {
            g_pixelOps.overBothScaled(d, s, destinationOpacity, opacity, bytes);
        }
    });
}

int CrossFadeLayers(TreeNode* aNode, TreeNode* bNode, TreeNode* destinationNode, int32_t x, int32_t y,
                    int32_t factor) {
    const LayerObject* a = LayerOf(aNode);
    const LayerObject* b = LayerOf(bNode);
    LayerObject* destination = LayerOf(destinationNode);
    if (!a || !b || !destination) return 0;
    destination->hasAlpha = 1;
    if (!HasPicture(a) || !HasPicture(b)) return 0;
    // factor is read as unsigned and capped, so weight is 1..256: factor 0 gives 1, 100 gives 101,
    // and 255 or more gives 256; a negative factor also ends up as 256.
    const int weight = static_cast<int>(std::min<uint32_t>(static_cast<uint32_t>(factor), 255)) + 1;
    // b is read at a's offsets: the placed area is what both of them cover.
    const BlitRects blit = Overlap(x, y, std::min(a->width, b->width), std::min(a->height, b->height), destination);
    if (blit.width <= 0 || blit.height <= 0) return 0;
    OwnedPixels aCopy, bCopy;
    // The destination may be a or b itself; whichever shares its buffer is copied first, so the
    // blend reads unmodified pixels.
    const uint8_t* aPixels = ReadablePixels(a, destination, &aCopy);
    const uint8_t* bPixels = ReadablePixels(b, destination, &bCopy);
    // Either copy failing stops the blend before any row is written; a copy already made is freed
    // by its OwnedPixels.
    if (!aPixels || !bPixels) return -1;
    for (int32_t r = 0; r < blit.height; ++r) {
        const int64_t sy = int64_t{blit.srcOffsetY} + r;
        g_pixelOps.lerp2(PixelAt(destination->pixels, destination->width, blit.dstX, int64_t{blit.dstY} + r),
                         PixelAt(aPixels, a->width, blit.srcOffsetX, sy), PixelAt(bPixels, b->width, blit.srcOffsetX, sy),
                         weight, size_t{4} * blit.width);
    }
    InvalidateToRoot(destinationNode);
    return 0;
}

int KeepChangedPixels(TreeNode* source, TreeNode* destination, int32_t x, int32_t y) {
    return KeepPixels(source, destination, x, y, false);
}

int KeepEqualPixels(TreeNode* source, TreeNode* destination, int32_t x, int32_t y) {
    return KeepPixels(source, destination, x, y, true);
}

int TrimLayer(TreeNode* sourceNode, TreeNode* otherNode, uint8_t intoOther, int32_t sides) {
    const LayerObject* source = LayerOf(sourceNode);
    TreeNode* targetNode = intoOther ? otherNode : sourceNode;
    LayerObject* target = LayerOf(targetNode);
    if (!source || !target) return 0;
    // The target is invalidated up front, so even the early returns below leave it marked dirty.
    InvalidateToRoot(targetNode);
    if (!HasPicture(source)) return 0;
    const int64_t w = source->width, h = source->height;
    int64_t box[4] = {};
    // Without a visible pixel there is no box to cut to: the layer stays as it is.
    const bool visible = FindVisibleBox(source, box);
    // With sides 0 no box is needed and all four edges are kept, so an invisible picture is still
    // copied whole; bits above 15 are ignored.
    if (!visible && (sides & 15) != 0) return 0;
    // Bit 2 is left, 8 top, 1 right and 4 bottom; an unset side stays at the picture's edge. For
    // example, a 40 × 50 picture with box {5, 2, 20, 30} and sides 3 gives left 5, top 0, right 20
    // and bottom 49, so the result is 16 × 50.
    const int64_t left = sides & 2 ? box[0] : 0;
    const int64_t top = sides & 8 ? box[1] : 0;
    const int64_t right = sides & 1 ? box[2] : w - 1;
    const int64_t bottom = sides & 4 ? box[3] : h - 1;
    const int64_t width = right - left + 1, height = bottom - top + 1;
    const FilterArea area{static_cast<int32_t>(left),   static_cast<int32_t>(top), static_cast<int32_t>(right),
                          static_cast<int32_t>(bottom), source->width,             source->height};
    // When trimming into another layer that already has the trimmed size, its buffer is reused and
    // nothing is allocated.
    if (intoOther && HasPicture(target) && width == target->width && height == target->height) {
        target->hasAlpha = source->hasAlpha;
        // The same buffer at the same size is the whole layer copied onto itself.
        if (target->pixels != source->pixels) FilterCopyRect(target->pixels, source->pixels, area);
        InvalidateToRoot(targetNode);
        return 0;
    }
    // The buffer is allocated before the target changes, so a failed allocation leaves the target
    // intact.
    uint8_t* pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!pixels) return -1;
    target->hasAlpha = source->hasAlpha;
    FilterCopyRect(pixels, source->pixels, area);
    ReplacePicture(targetNode, pixels, width, height);
    return 0;
}

int ExtendLayerCanvas(TreeNode* sourceNode, TreeNode* otherNode, uint8_t intoOther, int32_t left, int32_t right,
                      int32_t top, int32_t bottom) {
    const LayerObject* source = LayerOf(sourceNode);
    TreeNode* targetNode = intoOther ? otherNode : sourceNode;
    LayerObject* target = LayerOf(targetNode);
    if (!source || !target) return 0;
    InvalidateToRoot(targetNode);
    // Negative sides shrink the canvas. A 10 × 10 source with left -2 and right 3 gives width 11;
    // the source is placed at x = -2, so its first two columns fall outside.
    const int64_t width = int64_t{source->width} + left + right;
    const int64_t height = int64_t{source->height} + top + bottom;
    if (width < 1 || height < 1) {
        ErrorBox("", "%s", Utf8ToCp932("リサイズ後のサイズが不正です。"));
        return -1;
    }
    // Within the width limit, a zero byte count from LayerPixelBytes is reported here as too
    // large; wider sizes are left for AllocLayerPixels to report.
    if (width <= MAX_LAYER_WIDTH && LayerPixelBytes(width, height) == 0) {
        ReportPictureTooLarge(width, height);
        return -1;
    }
    uint8_t* pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!pixels) return -1;
    // Area the source does not cover keeps the key colour.
    g_pixelOps.fill32(pixels, static_cast<size_t>(4 * width * height), g_keyColour);
    // Any growing side adds key-colour area, so the result is marked as having alpha; pure
    // shrinking keeps the source's flag.
    target->hasAlpha = left >= 1 || right >= 1 || top >= 1 || bottom >= 1 ? 1 : source->hasAlpha;
    CopyPlaced(source, pixels, static_cast<int32_t>(width), static_cast<int32_t>(height), left, top);
    ReplacePicture(targetNode, pixels, width, height);
    return 0;
}

int PasteSpriteRequest(TreeNode* sourceNode, TreeNode* destinationNode) {
    LayerObject* source = LayerOf(sourceNode);
    LayerObject* destination = LayerOf(destinationNode);
    // Unlike the other operations, a missing layer returns -1 here; the layer operation command
    // ignores this result and sets the redraw request anyway.
    if (!source || !destination) return -1;
    // This only records the request: elements 4 and 5 of the destination's gpuTransform become the
    // float position, followed by its size, mip levels, tile limits and both layer objects; no
    // pixels are touched.
    g_pasteSprite = {{static_cast<float>(destination->gpuTransform[4]), static_cast<float>(destination->gpuTransform[5])},
                     destination->width,
                     destination->height,
                     destination->gpuMipLevels,
                     destination->gpuMaxTileWidth,
                     destination->gpuMaxTileHeight,
                     source,
                     destination};
    return 0;
}
