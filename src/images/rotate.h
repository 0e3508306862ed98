// Rotation of a whole BGRA picture (rows top-down, stride 4 × width) about its centre inside a
// canvas of its own size. The result pixel (x, y) samples the source at 16.16 fixed-point
// positions sx = 65536·cx + (x − cx)·kc − (y − cy)·ks, sy = 65536·cy + (x − cx)·ks + (y − cy)·kc with
// kc, ks = trunc(65536 · cos, sin of the angle) and (cx, cy) = (width / 2, height / 2); positive
// angles turn the picture counter-clockwise on screen. Every result pixel is written: those that
// take no source pixel are set byte by byte to `fill`. Nothing outside the source is read.
#pragma once

#include <cstdint>

enum class RotateSampling {
    DIRECT,    // the pixel at the positions truncated toward zero
    NEAREST,   // the pixel at the positions rounded toward minus infinity
    BILINEAR,  // interpolated between the pixel and the next one along the row's direction
};

// Angles are whole degrees, any value (taken modulo 360, negative ones turned the other way round:
// −90 is 270). 0 copies the picture, 180 turns it exactly; 90 and 270 fill a centred band of
// columns; other angles sample a span per row that follows the turned picture's edges.
void RotatePixels(uint8_t* dst, const uint8_t* src, int32_t width, int32_t height, int32_t angle,
                  RotateSampling sampling, uint8_t fill);
