#include "gpu/textures.h"

#include "gpu/epoxy_library.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_set>
#include <vector>

#include "compose/pixel_ops.h"
#include "core/errors.h"
#include "gpu/device.h"
#include "layers/layer.h"
#include "layers/layer_operate.h"
#include "layers/layer_transforms.h"
#include "platform/platform.h"

namespace {

constexpr int32_t TILE_SIZES[] = {8192, 4096, 2048, 1024, 512, 256, 128, 64, 32, 16};
constexpr size_t FIRST_STAGING_BYTES = 4194304;

// One tile's pixels on their way to the device; grows to the largest tile, lives for the run.
uint8_t* s_staging;
size_t s_stagingSize;
// Every layer that holds textures, so that a device going away clears them all.
std::unordered_set<LayerObject*> s_texturedLayers;

bool GrowStaging(size_t bytes) {
    if (s_staging && bytes <= s_stagingSize) return true;
    std::free(s_staging);
    s_stagingSize = std::max(bytes, FIRST_STAGING_BYTES);
    s_staging = static_cast<uint8_t*>(std::malloc(s_stagingSize));
    if (s_staging) return true;
    s_stagingSize = 0;
    ErrorBox("", "%s", Utf8ToCp932("メモリ不足エラー."));
    return false;
}

// The tile of the picture at (left, top), W x H, into the staging buffer: what lies outside the
// picture (width0 x height0 of the source, whose rows are `stride` pixels) is the key colour.
void FillStaging(const uint8_t* source, int32_t stride, int32_t width0, int32_t height0, int32_t left, int32_t top,
                 int32_t width, int32_t height) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    const int32_t copied = std::clamp(width0 - left, 0, width);
    for (int32_t y = 0; y < height; ++y) {
        uint8_t* row = s_staging + rowBytes * y;
        const int32_t sourceY = top + y;
        int32_t done = 0;
        if (sourceY < height0 && copied > 0) {
            g_pixelOps.copy(row, source + (static_cast<size_t>(sourceY) * stride + left) * 4, static_cast<size_t>(copied) * 4);
            done = copied;
        }
        if (done < width) g_pixelOps.fill32(row + done * 4, static_cast<size_t>(width - done) * 4, g_keyColour);
    }
}

bool RefillTexture(uint32_t texture, int32_t width, int32_t height, const uint8_t* pixels, TexelLayout layout) {
    ClearGlErrors();
    g_epoxy.glBindTexture(GL_TEXTURE_2D, texture);
    g_epoxy.glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    g_epoxy.glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, TexelType(layout), pixels);
    return g_epoxy.glGetError() == GL_NO_ERROR;
}

void ReportTextureNotCreated() {
    ErrorBox("", "%s",
             Utf8ToCp932("テクスチャを生成できませんでした。\r\nVRAM容量不足の可能性があります。\r\n\r\n※解決方法\r\n"
                         "一度ゲームを終了してから[エンジン設定.exe]を起動して頂き、ゲーム画面の描画方法の項目を【 CPU(バイリニア) 】にセットして\r\n"
                         "起動し直していただければ動作いたします。"));
    WriteInfoLog("", "%s", Utf8ToCp932("[DX]テクスチャを生成できませんでした。"));
}

void LogPasteFailure() { WriteInfoLog("", "QZ_PASTESPRITE Error."); }

bool GpuDrawingOn() { return g_gpuDrawing != 0 && BindGpuDevice(); }

}  // namespace

// The nearest of the 16 levels of a byte (level x 17 in bytes).
constexpr std::array<uint8_t, 256> FOUR_BIT_LEVELS = [] {
    std::array<uint8_t, 256> levels{};
    for (int v = 0; v < 256; ++v) levels[v] = static_cast<uint8_t>((v * 15 + 127) / 255);
    return levels;
}();

void PackTo16Bit(uint8_t* pixels, int32_t width, int32_t height, bool dither) {
    // B (byte 0) goes to the top four bits, A (byte 3) to the lowest. Each value goes where the
    // first half of its pixel's bytes lay, so nothing unread is overwritten. Key-coloured pixels
    // become transparent black.
    uint16_t* packed = reinterpret_cast<uint16_t*>(pixels);
    const size_t count = static_cast<size_t>(width) * height;
    if (!dither) {
        for (size_t at = 0; at < count; ++at) {
            uint32_t value;
            std::memcpy(&value, pixels + at * 4, 4);
            packed[at] = value == g_keyColour ? 0
                                              : static_cast<uint16_t>(FOUR_BIT_LEVELS[value & 0xFF] << 12 | FOUR_BIT_LEVELS[value >> 8 & 0xFF] << 8 |
                                                                      FOUR_BIT_LEVELS[value >> 16 & 0xFF] << 4 | FOUR_BIT_LEVELS[value >> 24]);
        }
        return;
    }
    // Dithered: the error of each channel is carried to the neighbours in 1/16 (Floyd-Steinberg:
    // 7 to the right, 3, 5 and 1 below left, below and below right), so a smooth gradient keeps
    // its mean. Key-coloured pixels neither take nor give an error. Two rows of errors, four
    // channels, with a spare pixel at each end.
    const size_t rowErrors = (static_cast<size_t>(width) + 2) * 4;
    std::vector<int32_t> errors(2 * rowErrors, 0);
    for (int32_t y = 0; y < height; ++y) {
        int32_t* here = errors.data() + (y % 2) * rowErrors;
        int32_t* below = errors.data() + ((y + 1) % 2) * rowErrors;
        std::fill(below, below + rowErrors, 0);
        for (int32_t x = 0; x < width; ++x) {
            const size_t at = static_cast<size_t>(y) * width + x;
            uint32_t value;
            std::memcpy(&value, pixels + at * 4, 4);
            uint16_t out = 0;
            if (value != g_keyColour) {
                for (int c = 0; c < 4; ++c) {
                    const size_t e = (static_cast<size_t>(x) + 1) * 4 + c;
                    // The carried sixteenths rounded to a whole step (halves up).
                    const int32_t v = std::clamp(static_cast<int32_t>(value >> (8 * c) & 0xFF) + ((here[e] + 8) >> 4), 0, 255);
                    const int32_t level = FOUR_BIT_LEVELS[v];
                    const int32_t error = v - level * 17;
                    here[e + 4] += error * 7;
                    below[e - 4] += error * 3;
                    below[e] += error * 5;
                    below[e + 4] += error;
                    out = static_cast<uint16_t>(out | level << (12 - 4 * c));
                }
            }
            packed[at] = out;
        }
    }
}

int ChooseTileSizes(int32_t length, int32_t deviceCap, int32_t settingsCap, int32_t callerCap, int32_t* sizes,
                    int32_t* rest) {
    int count = 0;
    int64_t remaining = length;
    while (remaining > 0) {
        int32_t size = TILE_SIZES[0];
        for (int32_t candidate : TILE_SIZES) {
            if (candidate >= remaining) size = candidate;
        }
        for (int32_t cap : {deviceCap, settingsCap, callerCap}) {
            if (cap > 0) size = std::min(size, cap);
        }
        sizes[count++] = size;
        remaining -= size;
        if (count > MAX_TILES_PER_AXIS) {
            *rest = static_cast<int32_t>(std::max<int64_t>(remaining, INT32_MIN));
            return -1;
        }
    }
    *rest = 0;
    return count;
}

int UploadLayerTextures(int mode) {
    PasteSpriteRecord& request = g_pasteSprite;
    LayerObject* source = request.source;
    LayerObject* destination = request.destination;
    const int32_t width0 = request.width, height0 = request.height;
    if (!source || !destination) return -1;
    if (mode == UPLOAD_CREATE) ReleaseLayerTextures(destination);
    int32_t widths[32], heights[32], rest = 0;
    const int columns = ChooseTileSizes(width0, g_maxTextureSize[0], g_tileWidthLimit, request.maxTileWidth, widths, &rest);
    if (columns < 0) {
        ErrorBox(nullptr, "TXNUM Overflow Error.");
        return -1;
    }
    const int rows = ChooseTileSizes(height0, g_maxTextureSize[1], g_tileHeightLimit, request.maxTileHeight, heights, &rest);
    if (rows < 0) {
        ErrorBox("", "TYNUM Overflow Error. SX = %d, SY = %d, mRest = %d", width0, height0, rest);
        return -1;
    }
    // The record holds 256 textures: a grid of more tiles is refused as too many columns.
    if (columns * rows > LAYER_TEXTURE_COUNT) {
        ErrorBox(nullptr, "TXNUM Overflow Error.");
        return -1;
    }
    // Every tile reads the source's rows within width0 x height0.
    if (columns * rows > 0 && (!source->pixels || source->width < width0 || source->height < height0)) return -1;
    if (columns * rows > 0 && !GpuDrawingOn()) return -1;
    if (!GrowStaging(FIRST_STAGING_BYTES)) return -1;

    // A refill keeps the stored tiling: a tile is refilled only where it has the same place and size,
    // so in the leading columns and rows that both tilings share.
    const bool refill = mode == UPLOAD_REFILL;
    int sharedColumns = columns, sharedRows = rows;
    if (refill) {
        sharedColumns = static_cast<int>(std::mismatch(widths, widths + std::min<int>(columns, destination->gpuTileColumns),
                                                       destination->gpuTileWidths).first - widths);
        sharedRows = static_cast<int>(std::mismatch(heights, heights + std::min<int>(rows, destination->gpuTileRows),
                                                    destination->gpuTileHeights).first - heights);
    } else {
        destination->gpuTileColumns = static_cast<uint8_t>(columns);
        destination->gpuTileRows = static_cast<uint8_t>(rows);
        std::copy(widths, widths + columns, destination->gpuTileWidths);
        std::copy(heights, heights + rows, destination->gpuTileHeights);
    }
    for (int r = 0, top = 0; r < rows; top += heights[r], ++r) {
        for (int c = 0, left = 0; c < columns; left += widths[c], ++c) {
            const int32_t width = widths[c], height = heights[r];
            const int k = r * (refill ? destination->gpuTileColumns : columns) + c;
            if (refill && (r >= sharedRows || c >= sharedColumns || !destination->textures[k])) continue;
            // A tile inside the picture goes up straight from the source's rows; one that reaches past
            // it (padding) or is converted to 16 bits goes through the staging buffer.
            const uint8_t* pixels = s_staging;
            const TexelLayout layout = g_texture16Bit ? TexelLayout::FOUR_BITS : TexelLayout::BYTES;
            if (!g_texture16Bit && left + width <= width0 && top + height <= height0) {
                pixels = source->pixels + (static_cast<size_t>(top) * source->width + left) * 4;
                g_epoxy.glPixelStorei(GL_UNPACK_ROW_LENGTH, source->width);
            } else {
                if (!GrowStaging(static_cast<size_t>(width) * height * 4)) return -1;
                FillStaging(source->pixels, source->width, width0, height0, left, top, width, height);
                if (g_texture16Bit) PackTo16Bit(s_staging, width, height, g_textureDither != 0);
            }
            if (refill) {
                if (!RefillTexture(destination->textures[k], width, height, pixels, layout)) {
                    WriteInfoLog("", "%s", Utf8ToCp932("サーフェイス転送できませんでした。"));
                }
            } else {
                destination->textures[k] = CreateDeviceTexture(width, height, pixels, layout);
            }
            g_epoxy.glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
            if (refill) continue;
            if (!destination->textures[k]) {
                ReportTextureNotCreated();
                return -1;
            }
            s_texturedLayers.insert(destination);
        }
    }
    destination->gpuTransform[4] = static_cast<int64_t>(request.transform[0]);
    destination->gpuTransform[5] = static_cast<int64_t>(request.transform[1]);
    destination->width = width0;
    destination->height = height0;
    destination->gpuMipLevels = request.mipLevels;
    destination->gpuMaxTileWidth = request.maxTileWidth;
    destination->gpuMaxTileHeight = request.maxTileHeight;
    request.width = request.height = 0;
    request.transform[0] = request.transform[1] = 0;
    return 0;
}

int PasteSprite(LayerObject* layer, int levels, int32_t maxTileWidth, int32_t maxTileHeight) {
    g_pasteSprite = {{static_cast<float>(layer->width * 0.5), static_cast<float>(layer->height * 0.5)},
                     layer->width,
                     layer->height,
                     static_cast<uint8_t>(levels),
                     maxTileWidth,
                     maxTileHeight,
                     layer,
                     layer};
    if (UploadLayerTextures(UPLOAD_CREATE) != 0) {
        LogPasteFailure();
        return -1;
    }
    return 0;
}

int PasteSpriteIntoLayer(TreeNode* source, TreeNode* destination) {
    if (PasteSpriteRequest(source, destination) != 0 || UploadLayerTextures(UPLOAD_REFILL) != 0) {
        LogPasteFailure();
        return -1;
    }
    return 0;
}

void ReleaseLayerTextures(LayerObject* layer) {
    if (!layer || !s_texturedLayers.erase(layer)) return;
    // The names belong to the device that made them; they are cleared whether or not it is here.
    if (BindGpuDevice()) {
        for (uint32_t& texture : layer->textures) {
            if (texture) g_epoxy.glDeleteTextures(1, &texture);
        }
    }
    std::fill(std::begin(layer->textures), std::end(layer->textures), 0u);
}

void ForgetLayerTextures() {
    for (LayerObject* layer : s_texturedLayers) std::fill(std::begin(layer->textures), std::end(layer->textures), 0u);
    s_texturedLayers.clear();
}

int ForEachLayerTexture(TreeNode* group) {
    const LayerObject* object = LayerOf(group);
    if (!object || !object->pixels) return 0;
    for (TreeNode* child = group->firstChild; child; child = child->nextSibling) {
        if (child->isGroup) ForEachLayerTexture(child);
        LayerObject* layer = LayerOf(child);
        if (!layer || !layer->onGpu || !layer->pixels) continue;
        if (PasteSprite(layer, layer->gpuMipLevels, layer->gpuMaxTileWidth, layer->gpuMaxTileHeight) != 0) {
            WriteInfoLog("", Utf8ToCp932("[ID:%s] 読み込みエラー.."), std::string(child->name, child->nameLength));
            return -1;
        }
    }
    return 0;
}

void ConnectTexturesToLayers() {
    s_texturedLayers.clear();
    g_layerServices.pasteSprite = PasteSprite;
    g_layerServices.releaseLayerTextures = ReleaseLayerTextures;
    g_layerOperations.pasteSprite = PasteSpriteIntoLayer;
}
