// Uploading a 1280x720 layer to the graphics-card device (Mesa's software rasteriser where no card
// is present): new textures (the tiling under the command's limits of 512 x 256, 3 x 3 tiles), a
// refill of the same tiles, new 16-bit textures with and without dithering, and beside them a plain glTexSubImage2D of the same bytes into one
// 1280x720 texture. Each upload ends with glFinish. Items = picture pixels.
#include <benchmark/benchmark.h>
#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <random>

#include "core/tree.h"
#include "gpu/device.h"
#include "gpu/textures.h"
#include "layers/layer.h"
#include "layers/layer_transforms.h"
#include "shell/modules.h"

namespace {

constexpr int WIDTH = 1280, HEIGHT = 720;

// The engine with a device of the picture's size and an on-GPU layer holding random pixels; null
// when no device can be made.
LayerObject* StartDevice() {
    setenv("TAVREN_PLATFORM", "headless", 1);
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    if (InitModules(g_engineModules) != 0) return nullptr;
    g_gpuHost.backBufferSize = [](int32_t* width, int32_t* height) {
        *width = WIDTH;
        *height = HEIGHT;
    };
    if (CreateD3DDevice() != 0 || LogDeviceCaps() != 0 || !BuildLayerTree(WIDTH, HEIGHT)) return nullptr;
    LayerObject* layer = CreateBlankLayer("W0/sprite", WIDTH, HEIGHT, 1);
    if (!layer) return nullptr;
    std::mt19937 random(36);
    for (size_t i = 0; i < size_t{4} * WIDTH * HEIGHT; ++i) layer->pixels[i] = static_cast<uint8_t>(random());
    layer->onGpu = 1;
    return layer;
}

void Finish(benchmark::State& state) {
    ShutdownModules(g_engineModules);
    state.SetItemsProcessed(state.iterations() * WIDTH * HEIGHT);
}

void BM_UploadCreate(benchmark::State& state) {
    LayerObject* layer = StartDevice();
    if (!layer) return state.SkipWithError("no graphics-card device");
    for (auto _ : state) {
        if (PasteSprite(layer, 0, 512, 256) != 0) return state.SkipWithError("upload failed");
        glFinish();
    }
    Finish(state);
}

// The same as 16-bit textures: every tile packed to four bits a channel on the way, nearest
// levels (argument 0) or error-diffused (argument 1).
void BM_UploadCreate16Bit(benchmark::State& state) {
    LayerObject* layer = StartDevice();
    if (!layer) return state.SkipWithError("no graphics-card device");
    g_texture16Bit = 1;
    g_textureFormat = 26;
    g_textureDither = static_cast<uint8_t>(state.range(0));
    for (auto _ : state) {
        if (PasteSprite(layer, 0, 512, 256) != 0) return state.SkipWithError("upload failed");
        glFinish();
    }
    g_texture16Bit = 0;
    g_textureFormat = 21;
    Finish(state);
}

void BM_UploadRefill(benchmark::State& state) {
    LayerObject* layer = StartDevice();
    if (!layer || PasteSprite(layer, 0, 512, 256) != 0) return state.SkipWithError("no graphics-card device");
    for (auto _ : state) {
        g_pasteSprite = {{WIDTH * 0.5f, HEIGHT * 0.5f}, WIDTH, HEIGHT, 0, 512, 256, layer, layer};
        if (UploadLayerTextures(UPLOAD_REFILL) != 0) return state.SkipWithError("refill failed");
        glFinish();
    }
    Finish(state);
}

void BM_PlainTexSubImage(benchmark::State& state) {
    LayerObject* layer = StartDevice();
    if (!layer) return state.SkipWithError("no graphics-card device");
    GLuint texture = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, WIDTH, HEIGHT, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    for (auto _ : state) {
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, WIDTH, HEIGHT, GL_RGBA, GL_UNSIGNED_BYTE, layer->pixels);
        glFinish();
    }
    if (glGetError() != GL_NO_ERROR) state.SkipWithError("glTexSubImage2D failed");
    glDeleteTextures(1, &texture);
    Finish(state);
}

BENCHMARK(BM_UploadCreate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadCreate16Bit)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UploadRefill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainTexSubImage)->Unit(benchmark::kMillisecond);

}  // namespace
