// The BMP decoder (uncompressed bottom-up files of 1, 4, 8, 24 and 32 bits a pixel) and the
// 24-bit BMP encoder.
#include <algorithm>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "images/image_decode.h"
#include "images/image_encode.h"

namespace {

uint32_t U32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

// Stored row length, and the bytes of it that hold pixels, for a supported depth; 0 otherwise.
struct RowLayout {
    uint64_t stride;
    uint64_t used;
    uint32_t tableSize;
};
RowLayout LayoutOf(uint32_t bits, uint64_t w) {
    switch (bits) {
        case 1: return {((w + 31) >> 5) * 4, (w + 7) >> 3, 2};
        case 4: return {((w + 7) >> 3) * 4, (w + 1) >> 1, 16};
        case 8: return {(w + 3) & ~uint64_t{3}, w, 256};
        case 24: return {(3 * w + 3) & ~uint64_t{3}, 3 * w, 0};
        case 32: return {4 * w, 4 * w, 0};
        default: return {0, 0, 0};
    }
}

}  // namespace

int DecodeBmp(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    // The 14-byte file header and the 40-byte info header; bytes the file lacks read as 0.
    uint8_t header[54] = {};
    if (size > 0) std::memcpy(header, data, std::min<size_t>(size, sizeof header));
    uint32_t pixelOffset = U32At(header + 10);
    uint32_t infoSize = U32At(header + 14);
    auto width = static_cast<int32_t>(U32At(header + 18));
    auto height = static_cast<int32_t>(U32At(header + 22));
    uint32_t bits = header[28] | header[29] << 8;
    uint32_t compression = U32At(header + 30);
    uint32_t coloursUsed = U32At(header + 46);

    if (header[0] != 'B' || header[1] != 'M') {
        ReportErrorAtF(ERR_BMP_NOT_BMP, 1, fileName);
        return -1;
    }
    if (pixelOffset <= 10) {
        ReportErrorAtF(ERR_BMP_PIXEL_OFFSET, 1, fileName);
        return -1;
    }
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE || width <= 0 || height == 0) {
        ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
        return -1;
    }
    if (height < 0) {
        ReportErrorAtF(ERR_BMP_TOP_DOWN, 1, fileName);
        return -1;
    }
    RowLayout layout = LayoutOf(bits, static_cast<uint64_t>(width));
    if ((bits == 4 || bits == 8) && compression != 0) {
        ReportErrorF(ERR_BMP_COMPRESSED, 1, fileName);
        return -1;
    }
    // Every stored row must lie inside the file (the last one may lack its padding).
    if (layout.stride != 0 &&
        pixelOffset + (static_cast<uint64_t>(height) - 1) * layout.stride + layout.used > size) {
        ReportErrorAtF(ERR_BMP_PIXEL_OFFSET, 1, fileName);
        return -1;
    }

    uint8_t* pixels = g_allocPicture(nullptr, width, height, fileName);
    if (!pixels) return -1;
    out->width = width;
    out->height = height;
    out->pixels = pixels;
    out->hasAlpha = bits == 32;
    if (layout.stride == 0) {
        // A depth without a decoder (16 bits) loads at its size with none of its pixels read: all
        // zero here, which the layer load gives the key colour, and without per-pixel alpha the
        // layer draws as an opaque grey block.
        std::memset(pixels, 0, static_cast<size_t>(width) * 4 * static_cast<size_t>(height));
        return 0;
    }

    // The colour table follows the info header; entries the file does not hold stay opaque black.
    uint32_t table[256];
    std::fill(table, table + 256, 0xFF000000u);
    uint64_t tableAt = 14 + uint64_t{infoSize};
    uint64_t count = coloursUsed != 0 ? coloursUsed : uint64_t{1} << std::min<uint32_t>(bits, 8);
    count = std::min<uint64_t>(count, layout.tableSize);
    for (uint64_t i = 0; i < count && tableAt + 4 * i + 4 <= size; ++i) {
        table[i] = U32At(data + tableAt + 4 * i) | 0xFF000000u;
    }

    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* src = data + pixelOffset + static_cast<uint64_t>(r) * layout.stride;
        auto* dst = reinterpret_cast<uint32_t*>(pixels) + static_cast<size_t>(height - 1 - r) * width;
        switch (bits) {
            case 1:
                for (int32_t x = 0; x < width; ++x) dst[x] = table[(src[x >> 3] >> (7 - (x & 7))) & 1];
                break;
            case 4:
                for (int32_t x = 0; x < width; ++x) dst[x] = table[(x & 1) ? src[x >> 1] & 0x0F : src[x >> 1] >> 4];
                break;
            case 8:
                for (int32_t x = 0; x < width; ++x) dst[x] = table[src[x]];
                break;
            case 24:
                for (int32_t x = 0; x < width; ++x, src += 3) {
                    dst[x] = 0xFF000000u | src[2] << 16 | src[1] << 8 | src[0];
                }
                break;
            case 32:
                std::memcpy(dst, src, static_cast<size_t>(width) * 4);
                break;
        }
    }
    return 0;
}

namespace {

void PutLe(uint8_t* p, uint32_t value, int bytes) {
    for (int k = 0; k < bytes; ++k) p[k] = static_cast<uint8_t>(value >> (8 * k));
}

}  // namespace

int EncodeBmp(const PictureView& picture, std::vector<uint8_t>* out) {
    out->clear();
    if (!picture.pixels || picture.width < 1 || picture.height < 1) return -2;
    const auto width = static_cast<size_t>(picture.width);
    const auto height = static_cast<size_t>(picture.height);
    const size_t stride = (3 * width + 3) & ~size_t{3};
    const size_t fileSize = 54 + height * stride;
    if (fileSize > UINT32_MAX) return -2;
    try {
        out->assign(fileSize, 0);
    } catch (const std::bad_alloc&) {
        return -2;
    }
    // The 14-byte file header and the 40-byte info header; the fields not set here stay 0
    // (compression, image size, resolutions, colour counts).
    uint8_t* header = out->data();
    header[0] = 'B';
    header[1] = 'M';
    PutLe(header + 2, static_cast<uint32_t>(fileSize), 4);
    PutLe(header + 10, 54, 4);
    PutLe(header + 14, 40, 4);
    PutLe(header + 18, static_cast<uint32_t>(width), 4);
    PutLe(header + 22, static_cast<uint32_t>(height), 4);
    PutLe(header + 26, 1, 2);
    PutLe(header + 28, 24, 2);
    // Rows bottom-up: stored row r is picture row height - 1 - r; B, G, R of each pixel.
    for (size_t r = 0; r < height; ++r) {
        const uint8_t* src = picture.pixels + (height - 1 - r) * width * 4;
        uint8_t* dst = header + 54 + r * stride;
        for (size_t x = 0; x < width; ++x, src += 4, dst += 3) {
            dst[0] = src[0];
            dst[1] = src[1];
            dst[2] = src[2];
        }
    }
    return 0;
}
