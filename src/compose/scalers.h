// The three software scalers: BGRA images (rows top-down, stride 4 × width) scaled into a
// destination buffer, every destination pixel written. Source positions that fall outside the
// source image give transparent black pixels.
//
// The filtered scalers read one pixel to the right of and one row below every sampled position
// (with weight 0 at the right and bottom edges), so their source must have the spare row and
// pixel of the layer buffer layout: 4·w·(h + 1) + 4 bytes.
//
// Each call builds its own position tables, sized for its destination, so any destination size
// is served and two calls never share scratch.
#pragma once

#include <cstdint>

// Nearest-pixel scaling of the source rectangle x0..x1 × y0..y1 (inclusive, pixels) of a
// srcWidth × srcHeight image into dstWidth × dstHeight pixels. A destination size below 1 writes
// nothing. The rows are shared by the compositing workers when they run.
void StretchNearest(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                    int32_t srcWidth, int32_t srcHeight, int32_t dstWidth, int32_t dstHeight);

// Filtered (bilinear, with a sharpened fraction) scaling. The source rectangle and the destination
// size are in hundredths of a pixel; the destination is dstWidth100 / 100 × dstHeight100 / 100
// pixels (nothing is written when either is below 1). A whole-pixel origin maps corner to corner:
// the first destination column samples x0, the last one x1. Runs on the calling thread; the
// intermediate sums are truncated per channel after each of the two interpolations.
void StretchFiltered(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);

// The same scaling with 16-bit lane arithmetic (the variant for processors with SSE): the
// horizontal sums are kept whole and the vertical step takes the high half of each product, so it
// may round one step lower than StretchFiltered. The rows are shared by the compositing workers.
void StretchFilteredSse(uint8_t* dst, const uint8_t* src, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t srcWidth, int32_t srcHeight, int32_t dstWidth100, int32_t dstHeight100);

// The filtered scaler of the present and of resize mode 21: StretchFilteredSse when the processor
// has SSE and the settings allow it (g_cpuHasSse and g_allowSse), else StretchFiltered; the pixel
// kernels' tier does not choose it.
using StretchFilteredScaler = decltype(&StretchFiltered);
StretchFilteredScaler ChosenStretchFiltered();
