// The layer-picture records of the save files. Raw data: u32 1536, u32 P = 4 × width × height, a
// 1536-byte block, then the P bytes of the picture rows. Readers use only the width (i32 at 112)
// and the height (i32 at 116) of the block; it is written here field by field, zeros elsewhere.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "core/error_codes.h"
#include "core/errors.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "script/commands.h"
#include "script/save_data.h"

namespace {

constexpr uint32_t BLOCK_SIZE = 1536;
constexpr size_t WIDTH_AT = 112;
constexpr size_t HEIGHT_AT = 116;

void PutU32(uint8_t* p, uint32_t v) {
    for (int k = 0; k < 4; ++k) p[k] = static_cast<uint8_t>(v >> (8 * k));
}

uint32_t GetU32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
}

void* FindSavedLayer(int command, const char* text) { return LayerOf(FindNamedLayer(command, text)); }

int SerialiseLayer(const void* data, std::vector<uint8_t>* raw) {
    const auto* layer = static_cast<const LayerObject*>(data);
    // A layer without a picture is saved as the transparent 1 × 1 picture it shows.
    const bool hasPicture = layer->pixels && layer->width > 0 && layer->height > 0;
    const int32_t width = hasPicture ? layer->width : 1;
    const int32_t height = hasPicture ? layer->height : 1;
    const uint64_t pictureBytes = 4 * static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    raw->assign(8 + BLOCK_SIZE + pictureBytes, 0);
    uint8_t* p = raw->data();
    PutU32(p, BLOCK_SIZE);
    PutU32(p + 4, static_cast<uint32_t>(pictureBytes));
    PutU32(p + 8 + WIDTH_AT, static_cast<uint32_t>(width));
    PutU32(p + 8 + HEIGHT_AT, static_cast<uint32_t>(height));
    if (hasPicture) std::memcpy(p + 8 + BLOCK_SIZE, layer->pixels, pictureBytes);
    return 0;
}

int RestoreLayer(int command, const char* text, const uint8_t* raw, size_t size) {
    const char* commandName = CommandName(static_cast<uint32_t>(command));
    if (size < 8 || GetU32(raw) != BLOCK_SIZE) {
        ReportErrorAtF(ERR_SAVE_LAYER_BLOCK, 1, commandName);
        return -1;
    }
    const uint32_t pictureBytes = GetU32(raw + 4);
    if (size - 8 < BLOCK_SIZE) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    const int32_t width = static_cast<int32_t>(GetU32(raw + 8 + WIDTH_AT));
    const int32_t height = static_cast<int32_t>(GetU32(raw + 8 + HEIGHT_AT));
    // The picture is checked and made before the old layer goes, so a record that cannot be used
    // changes nothing: a picture whose byte count does not match its size is damaged data, a size
    // the allocator refuses is reported as it reports it.
    const bool sized = width >= 1 && height >= 1 && width <= MAX_LAYER_WIDTH;
    if (sized && (uint64_t{pictureBytes} != 4 * uint64_t(width) * uint64_t(height) ||
                  size - 8 - BLOCK_SIZE != pictureBytes)) {
        ReportErrorAt(ERR_INTERNAL_CORRUPT, 1);
        return -1;
    }
    uint8_t* pixels = AllocLayerPixels(nullptr, width, height, nullptr);
    if (!pixels) return -1;
    std::memcpy(pixels, raw + 8 + BLOCK_SIZE, pictureBytes);

    char path[OBJECT_PATH_SIZE];
    TreeNode* old = nullptr;
    if (NormalizeObjectPath(path, text, g_layerBasePath, 0) < 0 || !(old = FindLayerByPath(g_layerTreeRoot, path, 0))) {
        std::free(pixels);
        return -1;
    }
    InvalidateToRoot(old);
    FreeLayerNode(old);
    TreeNode* node = CreateNamedNode(g_layerTreeRoot, path, false, 1);
    LayerObject* layer = NewLayerObject(node);
    if (!layer) {
        FreeLayerNode(node);
        std::free(pixels);
        return -1;
    }
    layer->width = width;
    layer->height = height;
    layer->pixels = pixels;
    if (g_layerServices.resetFrameClock) g_layerServices.resetFrameClock();
    return 0;
}

}  // namespace

void ConnectLayersToSaveData() { g_saveLayerAccess = {FindSavedLayer, SerialiseLayer, RestoreLayer}; }
