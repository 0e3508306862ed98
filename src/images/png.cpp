// The PNG decoder: libpng reading from the file image in memory, with its output transformed to
// 8-bit B, G, R, A rows written straight into the picture.
#include <png.h>

#include <cstring>

#include "core/errors.h"
#include "images/image_decode.h"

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

}  // namespace

int DecodePng(const uint8_t* data, size_t size, const char* fileName, DecodedImage* out) {
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    png_infop endInfo = info ? png_create_info_struct(png) : nullptr;
    if (!endInfo) {
        png_destroy_read_struct(png ? &png : nullptr, info ? &info : nullptr, nullptr);
        ReportError(ERR_PNG_DECODE, 1);
        return 1;
    }
    // Only the record pointed to by `out` changes after this point, so nothing needs volatile.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, &endInfo);
        ReportError(ERR_PNG_DECODE, 1);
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
        ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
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
