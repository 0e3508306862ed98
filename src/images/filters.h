// Pixel filters over BGRA buffers (rows top-down, stride 4 × width). Each reads the rectangle
// x0..x1 × y0..y1 (inclusive, inside the source) of a srcWidth × srcHeight picture. The filters that
// make a new picture write result pixel (x − x0, y − y0) into `out` (outWidth × outHeight, the
// rectangle's size, stride 4 × outWidth); the in-place ones change the rectangle of `pixels`.
// Alpha bytes are copied unchanged unless a filter says otherwise. Arithmetic is integer and
// exact: every result byte is defined by the formulas beside each function.
#pragma once

#include <cstdint>

struct FilterArea {
    int32_t x0, y0, x1, y1;  // inclusive, inside the source
    int32_t srcWidth, srcHeight;
    int32_t outWidth() const { return x1 - x0 + 1; }
    int32_t outHeight() const { return y1 - y0 + 1; }
};

// B, G, R := clamp(c + value − 128, 0, 255).
void FilterBrightness(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value);
// Two truncating box averages of radius max(value, 1), across then down, the window shrinking at
// the rectangle's edges; alpha is averaged too when withAlpha, else copied. `scratch` holds the
// rectangle's size (4 × outWidth × outHeight bytes) for the horizontal pass.
void FilterBoxBlur(uint8_t* out, uint8_t* scratch, const uint8_t* src, const FilterArea& a, int32_t value,
                   bool withAlpha);
void FilterCopyRect(uint8_t* out, const uint8_t* src, const FilterArea& a);
// Passes value / 2 of 2 × 2 block shuffles (forward then backward sweeps) over the result, which
// starts as a copy of the rectangle; the permutation of each block comes from ScatterRand.
void FilterScatter(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value);
// Result (x − x0, y − y0) = source (srcWidth − 1 − x, y): mirrored about the layer's centre.
void FilterMirrorH(uint8_t* out, const uint8_t* src, const FilterArea& a);
// value 0xRRGGBB, 0x80 per channel neutral: c += ((255 − c)·up >> 7) − (c·down >> 7).
void FilterColorBalance(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value);
// In place: B, G, R := 255 when B + G + R ≥ 3 × value, else 0.
void FilterThreshold(uint8_t* pixels, const FilterArea& a, int32_t value);
// Blocks of max(value, 1) pixels on a grid anchored at the rectangle's centre, each given its
// average B, G, R.
void FilterMosaic(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value);
// In place, by fill mode: 1 colour value & 0xFFFFFF with alpha 255, 2 alpha byte value & 255,
// 3 the whole 0xAARRGGBB value. Other modes change nothing.
void FilterFillRect(uint8_t* pixels, const FilterArea& a, uint32_t value, int fillMode);
void FilterInvert(uint8_t* out, const uint8_t* src, const FilterArea& a);
// 0..256 (values outside count as the nearer end), 128 neutral; below it towards grey, above it
// away from grey without leaving 0..255 (hue kept).
void FilterSaturation(uint8_t* out, const uint8_t* src, const FilterArea& a, int32_t value);
// Result (x − x0, y − y0) = source (x, y1 − y).
void FilterMirrorV(uint8_t* out, const uint8_t* src, const FilterArea& a);
void FilterSepia(uint8_t* out, const uint8_t* src, const FilterArea& a);

// The scatter's generator (the classic linear congruential one: seed · 214013 + 2531011, result
// bits 16..30), seeded once at start-up from the clock; tests seed it themselves.
void SeedScatterRand(uint32_t seed);
int32_t ScatterRand();
// Seeds the generator from the clock.
void InitImageFilters();
