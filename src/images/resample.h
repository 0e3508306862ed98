// The resamplers of layer resizing over BGRA buffers (rows top-down, stride 4 × width). Each maps
// the source rectangle x0..x1 × y0..y1 (inclusive, pixels; it may reach outside the source) onto
// dstWidth × dstHeight pixels and writes every destination pixel: target rows and columns whose
// source position falls outside the source are transparent black, as is the whole result when the
// rectangle is empty or a shrink-only method is asked to enlarge. Positions are 8.8 fixed point or
// whole pixels computed in 64 bits; nothing outside the source is read. The rows are shared by the
// compositing workers when they run.
#pragma once

#include <cstdint>

struct ResampleArea {
    int64_t x0, y0, x1, y1;
    int32_t srcWidth, srcHeight;
    int32_t dstWidth, dstHeight;  // at least 1 each
};

// Cubic convolution (a = −1) over 4 × 4 taps with weights from integer tables; a tap is used when
// its offset in the buffer lies inside the picture, so taps left or right of a row land on the
// neighbouring row's edge pixels.
void ResampleBicubic(uint8_t* dst, const uint8_t* src, const ResampleArea& a);
// Lanczos-type window over 5 × 5 taps (weights trunc(256 · sinc(x) · sinc(x / 2)) per axis), with the
// bicubic method's positions and tap rule.
void ResampleLanczos2(uint8_t* dst, const uint8_t* src, const ResampleArea& a);
// Shrinks only: the average of four bilinear samples at half steps (the last two rows and the last
// column of the valid range stay transparent black); the average of 2 × 4 samples at quarter
// steps; the average of 2 × 2 samples at half steps. The last valid row of the two averages
// takes two samples of its first row.
void DownscaleBilinear2x2(uint8_t* dst, const uint8_t* src, const ResampleArea& a);
void DownscaleAverage2x4(uint8_t* dst, const uint8_t* src, const ResampleArea& a);
void DownscaleAverage2x2(uint8_t* dst, const uint8_t* src, const ResampleArea& a);

// Chooses the vector form of the bicubic taps (SSE4.1, when the processor has it) or the scalar
// one; both give the same bytes. The vector form is chosen at start-up.
void UseResampleVectors(bool use);

// The bicubic weight of distance k / 256 for k = 0..512, times 256, truncated: the table the
// bicubic method uses.
int32_t BicubicWeight(int32_t k);
// The Lanczos weight of the tap at offset n (−2..2) for fraction f (0..255): trunc(256 · window(|n − f/256|)).
int32_t Lanczos2Weight(int32_t n, int32_t f);
