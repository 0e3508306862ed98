// Loading image files into layers: the file is located and read here, then handed to the decoder
// of its type (g_imageDecoders). The BMP decoder below reads uncompressed 24- and 32-bit files;
// the image module fills the table with its decoders.
#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/files.h"
#include "layers/layer.h"
#include "script/command_numbers.h"
#include "script/commands.h"

ImageDecoder g_imageDecoders[IMAGE_DECODER_SLOTS] = {nullptr, DecodeBmpIntoLayer};

namespace {

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

// The transparent 1 × 1 picture of a layer without an image.
int LoadEmptyPicture(LayerObject* object, const char* fileName) {
    uint8_t* pixels = AllocLayerPixels(object->pixels, 1, 1, fileName);
    if (!pixels) return -1;
    object->pixels = pixels;
    object->hasAlpha = 0;
    object->width = 1;
    object->height = 1;
    std::memset(pixels, 0, 4);
    return 0;
}

int FinishLoad(LayerObject* object) {
    FillTransparentWithKeyColour(object);
    if (g_layerServices.resetFrameClock) g_layerServices.resetFrameClock();
    return 0;
}

}  // namespace

int DecodeBmpIntoLayer(LayerObject* object, const LoadedFile& file, const char* fileName) {
    const uint8_t* data = file.data;
    const size_t size = file.size;
    if (size < 2 || data[0] != 'B' || data[1] != 'M') {
        ReportErrorAtF(ERR_BMP_NOT_BMP, 1, fileName);
        return -1;
    }
    if (size < 54 || GetU32(data + 10) <= 10) {
        ReportErrorAtF(ERR_BMP_PIXEL_OFFSET, 1, fileName);
        return -1;
    }
    const uint32_t offset = GetU32(data + 10);
    const int32_t width = static_cast<int32_t>(GetU32(data + 18));
    const int32_t height = static_cast<int32_t>(GetU32(data + 22));
    const uint16_t bits = static_cast<uint16_t>(data[28] | data[29] << 8);
    if (width > MAX_LAYER_WIDTH || height > MAX_LAYER_WIDTH) {
        ReportErrorAtF(ERR_IMAGE_TOO_LARGE, 1, fileName);
        return -1;
    }
    if (height < 0) {
        ReportErrorAtF(ERR_BMP_TOP_DOWN, 1, fileName);
        return -1;
    }
    const bool supported = bits == 24 || bits == 32;
    const uint64_t rowBytes = bits == 24 ? (3 * static_cast<uint64_t>(width) + 3) & ~uint64_t{3} : 4 * static_cast<uint64_t>(width);
    // Every row the decoder reads lies inside the file.
    if (supported && width > 0 && (offset > size || (size - offset) / rowBytes < static_cast<uint64_t>(height))) {
        ReportErrorAtF(ERR_BMP_PIXEL_OFFSET, 1, fileName);
        return -1;
    }
    uint8_t* pixels = AllocLayerPixels(object->pixels, width, height, fileName);
    if (!pixels) return -1;
    object->pixels = pixels;
    object->width = width;
    object->height = height;
    if (!supported) {
        std::memset(pixels, 0, 4 * static_cast<size_t>(width) * static_cast<size_t>(height));
        return 0;
    }
    for (int32_t r = 0; r < height; ++r) {
        const uint8_t* in = data + offset + r * rowBytes;
        uint8_t* out = pixels + 4 * static_cast<size_t>(width) * static_cast<size_t>(height - 1 - r);
        if (bits == 32) {
            std::memcpy(out, in, 4 * static_cast<size_t>(width));
            continue;
        }
        for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
            out[0] = in[0];
            out[1] = in[1];
            out[2] = in[2];
            out[3] = 255;
        }
    }
    object->hasAlpha = bits == 32 ? 1 : 0;
    return 0;
}

int LoadImageIntoLayer(LayerObject* object, const char* fileName) {
    if (fileName[0] == '\0') return LoadEmptyPicture(object, fileName) == 0 ? FinishLoad(object) : -1;
    LoadedFile file{};
    char located[FILE_NAME_SIZE];
    int found = LocateMediaFile(&file, located, fileName, 0);
    if (found < 0) return -1;
    if (found == 1) return LoadEmptyPicture(object, fileName) == 0 ? FinishLoad(object) : -1;
    object->hasAlpha = 0;
    const uint8_t type = file.fileType;
    ImageDecoder decode = type < IMAGE_DECODER_SLOTS ? g_imageDecoders[type] : nullptr;
    if (!decode) {
        ReportErrorF(ERR_NOT_AN_IMAGE, 1, CommandName(CMD_LAYER), fileName);
        return -1;
    }
    if (OpenDataFile(&file, located, 1, 0) != 0) return -1;
    int result = decode(object, file, located);
    std::free(file.data);
    if (result != 0) {
        if (type == FILE_TYPE_JPEG) ReportError(ERR_JPEG_DECODE, 1);
        if (type == FILE_TYPE_GIF) ReportError(ERR_GIF_DECODE, 1);
        return -1;
    }
    return FinishLoad(object);
}
