// Loading image files into layers: the file is located here and decoded by the image module; the
// layer takes the decoded picture over only when the decode succeeded.
#include <cstdlib>
#include <cstring>

#include "core/error_codes.h"
#include "core/errors.h"
#include "core/files.h"
#include "images/gif.h"
#include "images/image_decode.h"
#include "layers/layer.h"
#include "script/command_numbers.h"
#include "script/commands.h"

namespace {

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

int LoadImageIntoLayer(LayerObject* object, const char* fileName) {
    if (fileName[0] == '\0') return LoadEmptyPicture(object, fileName) == 0 ? FinishLoad(object) : -1;
    LoadedFile file{};
    char located[FILE_NAME_SIZE];
    int found = LocateMediaFile(&file, located, fileName, 0);
    if (found < 0) return -1;
    if (found == 1) return LoadEmptyPicture(object, fileName) == 0 ? FinishLoad(object) : -1;
    DecodedImage image;
    int result = DecodeImageFile(&file, located, &image);
    if (result == 1) ReportErrorF(ERR_NOT_AN_IMAGE, 1, CommandName(CMD_LAYER), fileName);
    if (result != 0) return -1;
    std::free(object->pixels);
    FreeGifFrames(object->gifFrames);
    object->pixels = image.pixels;
    object->width = image.width;
    object->height = image.height;
    object->hasAlpha = image.hasAlpha;
    object->gifFrames = image.gifFrames;
    return FinishLoad(object);
}
