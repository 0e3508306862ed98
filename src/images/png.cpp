// The PNG decoder (libpng reading from the file image in memory, with its output transformed to
// 8-bit B, G, R, A rows written straight into the picture) and the PNG encoder.
#include <png.h>

#include <cstdlib>
#include <cstring>
#include <new>

#include "core/errors.h"
#include "images/image_decode.h"
#include "images/image_encode.h"

namespace {

// Reader state of the current decode; the file image itself is libpng's I/O pointer.
size_t g_pngSize = 0;
size_t g_pngReadOffset = 0;

// libpng's read callback. A read beyond the end of the file image is a libpng error.
void PngReadFromMemory(png_structp png, png_bytep destination, size_t length) {
    if (length > g_pngSize - g_pngReadOffset) png_error(png, "PNG data ends early");
    std::memcpy(destination, static_cast<const uint8_t*>(png_get_io_ptr(png)) + g_pngReadOffset, length);
    g_pngReadOffset += length;
}

// libpng's write callback: appends to the vector that is the I/O pointer.
void PngWriteToMemory(png_structp png, png_bytep data, size_t length) {
    auto* out = static_cast<std::vector<uint8_t>*>(png_get_io_ptr(png));
    bool stored = true;
    try {
        out->insert(out->end(), data, data + length);
    } catch (const std::bad_alloc&) {
        stored = false;
    }
    if (!stored) png_error(png, "out of memory");
}

void PngFlushNothing(png_structp) {}

}  // namespace

namespace {

// The decoder; `report` says whether a damaged or too large picture is reported.
int DecodePngReporting(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out, bool report) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!endInfo) {
        png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
        if (report) ReportError(ERR_PNG_DECODE, 1);
        return 1;
    }
    // Only the record pointed to by `out` changes after this point, so nothing needs volatile.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        if (report) ReportError(ERR_PNG_DECODE, 1);
        return 1;
    }
    g_pngSize = size;
    g_pngReadOffset = 0;
    png_set_read_fn(png, const_cast<uint8_t*>(data), PngReadFromMemory);
    png_read_info(png, info);
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colourType = 0;
    png_get_IHDR(png, info, &width, &height, &bitDepth, &colourType, nullptr, nullptr, nullptr);
    if (width > MAX_IMAGE_SIDE || height > MAX_IMAGE_SIDE) {
        png_destroy_read_struct(&png, &info, &endInfo);
        if (report) ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
        return 1;
    }

    if (colourType == PNG_COLOR_TYPE_PALETTE || (colourType == PNG_COLOR_TYPE_GRAY && bitDepth < 8) ||
        png_get_valid(png, info, PNG_INFO_tRNS)) {
        png_set_expand(png);
    }
    if (bitDepth == 16) png_set_strip_16(png);
    if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) png_set_gray_to_rgb(png);
    png_set_bgr(png);
    bool alphaChannel = colourType == PNG_COLOR_TYPE_GRAY_ALPHA || colourType == PNG_COLOR_TYPE_RGB_ALPHA;
    if (!alphaChannel) png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
    double fileGamma = 0;
    // The screen gamma is 2.2 as a single-precision value, as the engine has always used it.
    if (png_get_gAMA(png, info, &fileGamma)) png_set_gamma(png, static_cast<double>(2.2f), fileGamma);
    int passes = png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t{width} * 4) png_error(png, "unexpected row layout");

    uint8_t* pixels = g_allocPicture(nullptr, width, height, fileName);
    if (!pixels) {
        png_destroy_read_struct(&png, &info, &endInfo);
        return 1;
    }
    out->width = static_cast<int32_t>(width);
    out->height = static_cast<int32_t>(height);
    out->pixels = pixels;
    out->hasAlpha = alphaChannel;
    for (int pass = 0; pass < passes; ++pass) {
        for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + size_t{y} * width * 4, nullptr);
    }
    png_read_end(png, endInfo);
    png_destroy_read_struct(&png, &info, &endInfo);
    return 0;
}

}  // namespace

int DecodePng(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    return DecodePngReporting(data, size, fileName, out, true);
}

int DecodePngQuietly(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    return DecodePngReporting(data, size, fileName, out, false);
}

int EncodePng(const PictureView& picture, int level, std::vector<uint8_t>* out) {
    out->clear();
    if (!picture.pixels || picture.width < 1 || picture.height < 1) return -2;
    const auto width = static_cast<png_uint_32>(picture.width);
    const auto height = static_cast<png_uint_32>(picture.height);
    // A picture without per-pixel alpha is written opaque through a scratch row, so its own alpha
    // bytes (0 in the key-colour pixels) stay as they are.
    uint8_t* volatile const scratch = picture.hasAlpha ? nullptr : static_cast<uint8_t*>(std::malloc(size_t{width} * 4));
    if (!picture.hasAlpha && !scratch) return -2;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        std::free(scratch);
        return -2;
    }
    // Nothing local changes between here and a libpng error but through `out`.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::free(scratch);
        out->clear();
        return -2;
    }
    png_set_write_fn(png, out, PngWriteToMemory, PngFlushNothing);
    png_set_filter(png, 0, PNG_ALL_FILTERS);
    png_set_compression_level(png, level);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_gAMA(png, info, 1 / (1.0 * 2.2));
    png_write_info(png, info);
    png_set_bgr(png);
    for (png_uint_32 y = 0; y < height; ++y) {
        const uint8_t* row = picture.pixels + size_t{y} * width * 4;
        if (scratch) {
            std::memcpy(scratch, row, size_t{width} * 4);
            for (png_uint_32 x = 0; x < width; ++x) scratch[4 * x + 3] = 255;
            row = scratch;
        }
        png_write_row(png, row);
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    std::free(scratch);
    return 0;
}
