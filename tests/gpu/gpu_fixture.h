// Fixture for the graphics-card device: the real EGL device (Mesa's software rasteriser in CI), the
// system textures written into the game folder, window 0's place taken by a 64 x 48 back buffer and
// a layer tree of that size.
#pragma once

#include <epoxy/gl.h>

#include <string>
#include <vector>

#include "gpu/device.h"
#include "layers/layer.h"
#include "support/engine_fixture.h"

class GpuTest : public EngineTest {
protected:
    void SetUp() override;
    void TearDown() override;
    // The system pictures, the back buffer's size, the layer tree and the host (SetUp's part after
    // the engine reset).
    void Arrange();

    // What info.txt holds so far, as UTF-8.
    std::string Log();
    // The texture's stored pixels (B, G, R, A bytes as uploaded), read through a framebuffer.
    static std::vector<uint32_t> ReadTexture(uint32_t texture, int width, int height);
    // A layer under W0 of width x height whose pixel (x, y) is PatternPixel(x, y), marked on-GPU.
    static LayerObject* MakeGpuLayer(const char* path, int width, int height);
    static uint32_t PatternPixel(int x, int y) { return 0xFF000000u | (x & 0xFF) << 8 | (y & 0xFF) << 16 | 0x5Au; }

    static int32_t s_backBuffer[2];
    TreeNode* m_root = nullptr;  // "W0"
};
