// Pixel filters, resizing and rotation of a layer's picture, as the layer operation command runs
// them. Each works on the target layer's buffer and installs its result in the target or, with
// the into-other flag, in the other layer. The pixel work itself is in images/ (functions over
// BGRA buffers); this module chooses the buffers, installs the result and marks what changed.
//
// A layer without a pixel buffer is nothing to read: the operation does nothing and returns 0.
// Results never share a buffer with their source: an other layer that holds the target's own
// object gets a new buffer.
#pragma once

#include <cstdint>

struct TreeNode;

enum FilterCode : int32_t {
    FILTER_BRIGHTNESS = 1,
    FILTER_BOX_BLUR = 2,
    FILTER_COPY_WITH_PROPERTIES = 3,
    FILTER_COPY = 4,
    FILTER_SCATTER = 5,
    FILTER_MIRROR_H = 6,
    FILTER_COLOR_BALANCE = 7,
    FILTER_THRESHOLD = 13,
    FILTER_MOSAIC = 14,
    FILTER_FILL_RECT = 15,
    FILTER_INVERT = 18,
    FILTER_SATURATION = 20,
    FILTER_MIRROR_V = 28,
    FILTER_SEPIA = 29,
};

// Runs filter `code` over the rectangle x0..x1 × y0..y1 (inclusive, in the target's pixels) with
// `value`. Threshold and fill (13, 15) change the target in place; the others give a picture of the
// rectangle's size that replaces the target's (cropping it). With intoOther the result goes into
// `other` instead (for 13 and 15 a changed copy of the whole target). fillMode: 1 colour, 2 alpha,
// 3 the whole 0xAARRGGBB value (filter 15 only). A rectangle whose corners are out of order, or an
// unknown code, changes nothing. 0, or -1 when the result buffer could not be made (reported:
// 100010 for a width above 8192, 104030 when memory runs out).
int ApplyLayerFilter(int32_t code, TreeNode* target, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1,
                     int32_t value, uint8_t intoOther, uint8_t fillMode);

enum ResizeMode : uint8_t {
    RESIZE_NEAREST = 10,
    RESIZE_FILTERED = 21,
    RESIZE_BICUBIC = 31,
    RESIZE_BILINEAR_2X2 = 41,  // shrink only
    RESIZE_AVERAGE_2X4 = 42,   // shrink only
    RESIZE_AVERAGE_2X2 = 43,   // shrink only
    RESIZE_BOX = 44,           // shrink by an integer factor, on the compositing workers
    RESIZE_LANCZOS2 = 51,
};

// Resamples the source rectangle x0..x1 × y0..y1 to width × height pixels with `mode` and installs
// the result in the source layer, or with intoOther in `other` (whose buffer is reused when it
// already has that size, or is shrunk in place when it keeps its buffer on shrinking). Every
// coordinate is in hundredths of a pixel. 0, or -1 after a reported buffer failure.
int ResizeLayer(TreeNode* source, TreeNode* other, int64_t x0, int64_t y0, int64_t x1, int64_t y1, int64_t width,
                int64_t height, uint8_t intoOther, uint8_t mode);

enum RotateMode : uint8_t {
    ROTATE_NEAREST = 11,
    ROTATE_DIRECT = 12,
};

// Seeds the scatter filter's generator from the clock and resets the rotation's fill byte.
void InitLayerFilters();

// The byte that rotated pictures are filled with where no source pixel lands: transparent black.
extern uint8_t g_rotateFillByte;

// Turns the whole picture by `angle` degrees (counter-clockwise on screen for positive angles)
// about its centre inside a canvas of its own size, nearest-pixel (modes 11 and 12; any other mode
// gives a canvas of the fill byte), into the source layer or with intoOther into `other`.
// RotateLayerSmooth interpolates and takes no mode. 0, or -1 after a reported buffer failure.
int RotateLayer(TreeNode* source, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode);
int RotateLayerSmooth(TreeNode* source, TreeNode* other, int32_t angle, uint8_t intoOther, uint8_t mode);
