// BMP file images for image-loading tests: a 14-byte file header, a 40-byte info header and the
// rows bottom-up, each padded to 4 bytes.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/binary_writer.h"

// `pixels` holds width × height values 0xAARRGGBB, top row first. 24 bits drops the alpha.
inline std::string MakeBmp(int32_t width, int32_t height, uint16_t bits, const std::vector<uint32_t>& pixels) {
    const uint32_t rowBytes = bits == 24 ? (3 * width + 3) & ~3u : 4 * width;
    BinaryWriter w;
    w.Bytes("BM").U32(54 + rowBytes * height).U32(0).U32(54);
    w.U32(40).U32(width).U32(height).U16(1).U16(bits).U32(0).U32(rowBytes * height).U32(0).U32(0).U32(0).U32(0);
    for (int32_t r = height - 1; r >= 0; --r) {
        for (int32_t x = 0; x < width; ++x) {
            uint32_t p = pixels[r * width + x];
            w.U8(p & 0xFF).U8(p >> 8 & 0xFF).U8(p >> 16 & 0xFF);
            if (bits == 32) w.U8(p >> 24);
        }
        if (bits == 24) w.Zeros(rowBytes - 3 * width);
    }
    return w.Data();
}
