#include "layers/layer_filters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "compose/pixel_ops.h"
#include "compose/scalers.h"
#include "compose/workers.h"
#include "images/filters.h"
#include "images/gif.h"
#include "images/resample.h"
#include "images/rotate.h"
#include "layers/compositor.h"
#include "layers/layer.h"

uint8_t g_rotateFillByte = 0;

namespace {

bool HasPicture(const LayerObject* object) {
    return object && object->pixels && object->width > 0 && object->height > 0;
}

// A result buffer; null after the report (100010 above 8192 pixels wide, else 104030).
uint8_t* NewPicture(int64_t width, int64_t height) { return AllocLayerPixels(nullptr, width, height, nullptr); }

// Gives the node's object a new picture: the old extent and the new one are marked, the old buffer
// freed.
void InstallPicture(TreeNode* node, uint8_t* pixels, int64_t width, int64_t height) {
    LayerObject* object = LayerOf(node);
    InvalidateToRoot(node);
    if (object->pixels != pixels) std::free(object->pixels);
    object->pixels = pixels;
    object->width = static_cast<int32_t>(width);
    object->height = static_cast<int32_t>(height);
    object->fullRedraw = 1;
    InvalidateToRoot(node);
}

bool IsFilterCode(int32_t code) {
    switch (code) {
    case FILTER_BRIGHTNESS: case FILTER_BOX_BLUR: case FILTER_COPY_WITH_PROPERTIES: case FILTER_COPY:
    case FILTER_SCATTER: case FILTER_MIRROR_H: case FILTER_COLOR_BALANCE: case FILTER_THRESHOLD:
    case FILTER_MOSAIC: case FILTER_FILL_RECT: case FILTER_INVERT: case FILTER_SATURATION:
    case FILTER_MIRROR_V: case FILTER_SEPIA: return true;
    default: return false;
    }
}

// The per-pixel-alpha flag after a fill: mode 1 keeps it; modes 2 and 3 clear it only when an
// opaque alpha covers the whole layer.
uint8_t FlagAfterFill(uint8_t flag, int fillMode, uint32_t value, bool wholeLayer) {
    const uint32_t alpha = fillMode == 2 ? value & 255 : value >> 24;
    if (fillMode != 2 && fillMode != 3) return flag;
    return alpha == 255 && wholeLayer ? 0 : 1;
}

// The filters that make a new picture of the rectangle's size.
void RunNewPictureFilter(int32_t code, uint8_t* out, uint8_t* scratch, const LayerObject* source, const FilterArea& a,
                         int32_t value) {
    const uint8_t* src = source->pixels;
    switch (code) {
    case FILTER_BRIGHTNESS: FilterBrightness(out, src, a, value); break;
    case FILTER_BOX_BLUR: FilterBoxBlur(out, scratch, src, a, value, source->hasAlpha != 0); break;
    case FILTER_COPY_WITH_PROPERTIES:
    case FILTER_COPY: FilterCopyRect(out, src, a); break;
    case FILTER_SCATTER: FilterScatter(out, src, a, value); break;
    case FILTER_MIRROR_H: FilterMirrorH(out, src, a); break;
    case FILTER_COLOR_BALANCE: FilterColorBalance(out, src, a, value); break;
    case FILTER_MOSAIC: FilterMosaic(out, src, a, value); break;
    case FILTER_INVERT: FilterInvert(out, src, a); break;
    case FILTER_SATURATION: FilterSaturation(out, src, a, value); break;
    case FILTER_MIRROR_V: FilterMirrorV(out, src, a); break;
    case FILTER_SEPIA: FilterSepia(out, src, a); break;
    default: break;
    }
}

// The display properties that the copy filter 3 hands on with the picture.
void CopyDisplayProperties(LayerObject* to, const LayerObject* from) {
    FreeGifFrames(to->gifFrames);
    to->gifFrames = nullptr;
    to->visible = from->visible;
    to->opacity = from->opacity;
    to->x = from->x;
    to->y = from->y;
    to->ruleThreshold = from->ruleThreshold;
    to->ruleSoftness = from->ruleSoftness;
    to->blendMode = from->blendMode;
    to->hasAlpha = from->hasAlpha;
    std::memcpy(to->maskPath, from->maskPath, LAYER_PATH_SIZE);
    std::memcpy(to->secondLayerPath, from->secondLayerPath, LAYER_PATH_SIZE);
}

int32_t ToInt32(int64_t v) {
    return static_cast<int32_t>(
        std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// Runs resize `mode` into dst (width × height pixels); every pixel is written.
void RunResize(uint8_t mode, uint8_t* dst, const LayerObject* source, const int64_t hundredths[4], int64_t width,
               int64_t height, int64_t width100, int64_t height100) {
    const int64_t x0 = hundredths[0] / 100, y0 = hundredths[1] / 100;
    const int64_t x1 = hundredths[2] / 100, y1 = hundredths[3] / 100;
    const ResampleArea area{x0, y0, x1, y1, source->width, source->height, static_cast<int32_t>(width),
                            static_cast<int32_t>(height)};
    const uint8_t* src = source->pixels;
    switch (mode) {
    case RESIZE_NEAREST:
        StretchNearest(dst, src, ToInt32(x0), ToInt32(y0), ToInt32(x1), ToInt32(y1), source->width, source->height,
                       area.dstWidth, area.dstHeight);
        return;
    case RESIZE_FILTERED:
        ChosenStretchFiltered()(
            dst, src, ToInt32(hundredths[0]), ToInt32(hundredths[1]), ToInt32(hundredths[2]), ToInt32(hundredths[3]),
            source->width, source->height, ToInt32(width100), ToInt32(height100));
        return;
    case RESIZE_BICUBIC: ResampleBicubic(dst, src, area); return;
    case RESIZE_LANCZOS2: ResampleLanczos2(dst, src, area); return;
    case RESIZE_BILINEAR_2X2: DownscaleBilinear2x2(dst, src, area); return;
    case RESIZE_AVERAGE_2X4: DownscaleAverage2x4(dst, src, area); return;
    case RESIZE_AVERAGE_2X2: DownscaleAverage2x2(dst, src, area); return;
    default: break;
    }
    std::memset(dst, 0, 4 * static_cast<size_t>(width) * static_cast<size_t>(height));
    // The box shrink takes its factor from the layer's width; it runs only when that factor and the
    // rectangle both cover the target (its blocks are clipped to the layer).
    if (mode == RESIZE_BOX && source->width / width >= 1 && x1 - x0 + 1 >= width && y1 - y0 + 1 >= height) {
        DispatchTextureCopyJob(dst, src, ToInt32(x0), ToInt32(y0), source->width, source->height, area.dstWidth,
                               area.dstHeight);
    }
}

int Rotate(TreeNode* source, TreeNode* other, int32_t angle, uint8_t intoOther, bool smooth, uint8_t mode) {
    LayerObject* s = LayerOf(source);
    if (!HasPicture(s)) return 0;
    TreeNode* targetNode = intoOther ? other : source;
    LayerObject* t = LayerOf(targetNode);
    if (!t) return 0;
    const int64_t w = s->width, h = s->height;
    // The other layer's buffer serves when it has the size, unless it is the source's own.
    const bool reuse = intoOther && t != s && t->pixels && t->pixels != s->pixels && t->width == w && t->height == h;
    uint8_t* out = reuse ? t->pixels : NewPicture(w, h);
    if (!out) return -1;
    if (smooth || mode == ROTATE_NEAREST || mode == ROTATE_DIRECT) {
        const RotateSampling sampling = smooth ? RotateSampling::BILINEAR
                                        : mode == ROTATE_NEAREST ? RotateSampling::NEAREST
                                                                 : RotateSampling::DIRECT;
        RotatePixels(out, s->pixels, s->width, s->height, angle, sampling, g_rotateFillByte);
    } else {
        std::memset(out, g_rotateFillByte, 4 * static_cast<size_t>(w) * static_cast<size_t>(h));
    }
    const uint8_t flag = angle % 180 == 0 ? s->hasAlpha : 1;
    if (reuse) {
        InvalidateToRoot(targetNode);
    } else {
        InstallPicture(targetNode, out, w, h);
    }
    t->hasAlpha = flag;
    return 0;
}

}  // namespace

void InitLayerFilters() {
    InitImageFilters();
    UseResampleVectors(true);
    g_rotateFillByte = 0;
}

int ApplyLayerFilter(int32_t code, TreeNode* target, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int32_t value, uint8_t intoOther, uint8_t fillMode) {
    LayerObject* t = LayerOf(target);
    LayerObject* o = intoOther ? LayerOf(other) : nullptr;
    if (!HasPicture(t) || (intoOther && !o) || !IsFilterCode(code)) return 0;
    // The rectangle is clipped to the layer; corners out of order leave nothing to filter.
    x0 = std::max<int64_t>(x0, 0);
    y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, t->width - 1);
    y1 = std::min<int64_t>(y1, t->height - 1);
    if (x1 < x0 || y1 < y0) return 0;
    const FilterArea area{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1),
                          static_cast<int32_t>(y1), t->width, t->height};
    const bool inPlace = code == FILTER_THRESHOLD || code == FILTER_FILL_RECT;
    const bool wholeLayer = x0 == 0 && y0 == 0 && x1 == t->width - 1 && y1 == t->height - 1;
    const uint8_t fillFlag = code == FILTER_FILL_RECT
                                 ? FlagAfterFill(t->hasAlpha, fillMode, static_cast<uint32_t>(value), wholeLayer)
                                 : t->hasAlpha;
    auto runInPlace = [&](uint8_t* pixels) {
        if (code == FILTER_THRESHOLD) {
            FilterThreshold(pixels, area, value);
        } else {
            FilterFillRect(pixels, area, static_cast<uint32_t>(value), fillMode);
        }
    };
    if (inPlace && !intoOther) {
        runInPlace(t->pixels);
        t->hasAlpha = fillFlag;
        InvalidateToRoot(target);
        return 0;
    }
    // The in-place filters into the other layer change a copy of the whole picture.
    const int64_t outW = inPlace ? t->width : area.outWidth();
    const int64_t outH = inPlace ? t->height : area.outHeight();
    uint8_t* out = NewPicture(outW, outH);
    if (!out) return -1;
    if (inPlace) {
        std::memcpy(out, t->pixels, 4 * static_cast<size_t>(outW) * static_cast<size_t>(outH));
        runInPlace(out);
    } else {
        uint8_t* scratch = nullptr;
        if (code == FILTER_BOX_BLUR && !(scratch = NewPicture(outW, outH))) {
            std::free(out);
            return -1;
        }
        RunNewPictureFilter(code, out, scratch, t, area, value);
        std::free(scratch);
    }
    if (!intoOther) {
        InstallPicture(target, out, outW, outH);
        return 0;
    }
    InstallPicture(other, out, outW, outH);
    if (code == FILTER_COPY_WITH_PROPERTIES) {
        CopyDisplayProperties(o, t);
        InvalidateToRoot(other);  // its place may have changed
    }
    // The other layer takes the target's flag; a fill's result takes the flag the fill gives,
    // and the target, whose pixels did not change, keeps its own.
    o->hasAlpha = fillFlag;
    return 0;
}

int ResizeLayer(TreeNode* source, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width,
                int64_t height, uint8_t intoOther, uint8_t mode) {
    LayerObject* s = LayerOf(source);
    if (!HasPicture(s)) return 0;
    TreeNode* targetNode = intoOther ? other : source;
    LayerObject* t = LayerOf(targetNode);
    const int64_t w = width / 100, h = height / 100;
    if (!t || w < 1 || h < 1) return 0;
    InvalidateToRoot(targetNode);
    // Into the other layer its buffer is reused when it has the size, or shrunk in place when the
    // layer keeps its buffer on shrinking; never when it is the source's own buffer.
    const bool separate = t != s && t->pixels && t->pixels != s->pixels;
    const bool sameSize = w == t->width && h == t->height;
    const bool shrinkInPlace = t->keepBufferOnShrink == 1 && w < t->width && h < t->height;
    const bool reuse = intoOther && separate && (sameSize || shrinkInPlace);
    uint8_t* out = reuse ? t->pixels : NewPicture(w, h);
    if (!out) return -1;
    t->hasAlpha = s->hasAlpha;
    const int64_t rect[4] = {x0, y0, x1, y1};
    RunResize(mode, out, s, rect, w, h, width, height);
    if (!reuse) {
        InstallPicture(targetNode, out, w, h);
    } else if (!sameSize) {
        t->width = static_cast<int32_t>(w);
        t->height = static_cast<int32_t>(h);
        InvalidateToRoot(targetNode);
    }
    return 0;
}

int RotateLayer(TreeNode* source, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode) {
    return Rotate(source, other, angle, intoOther, false, mode);
}

int RotateLayerSmooth(TreeNode* source, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode) {
    return Rotate(source, other, angle, intoOther, true, mode);
}
