/*
 * Shared fixture for the GPU tests: set-up writes two 2 x 2 PNGs, builds a 64 x 48 layer tree and
 * points the host's back-buffer size, root layer and display-mode callbacks at test state, and
 * tear-down releases the device before the engine's own tear-down. Helpers read the log, read a
 * texture back, and fill a blank layer with the pattern.
 */
#include "gpu_fixture.h"

#include <cstring>

#include "platform/platform.h"
#include "platform/window.h"
#include "support/image_writer.h"

// Width and height the back-buffer callback reports; static so the capture-less lambda can read
// them, and a test may change them before restarting the device.
int32_t GpuTest::s_backBuffer[2];

void GpuTest::SetUp() {
    EngineTest::SetUp();
    Arrange();
}

void GpuTest::Arrange() {
    // White and black pictures of 2 x 2; the black one's last pixel has the key colour.
    PngSpec spec;
    spec.width = spec.height = 2;
    WriteFile("cgsys/white.png", WritePng(spec, std::string(16, '\xFF')));
    WriteFile("cgsys/black.png", WritePng(spec, std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF\x80\x80\x80\0", 16)));
    s_backBuffer[0] = 64;
    s_backBuffer[1] = 48;
    m_root = BuildLayerTree(64, 48);
    ASSERT_NE(m_root, nullptr);
    g_gpuHost.backBufferSize = [](int32_t* width, int32_t* height) {
        *width = s_backBuffer[0];
        *height = s_backBuffer[1];
    };
    // Null until a tree exists, else the root's first child.
    g_gpuHost.rootLayer = [] { return g_layerTreeRoot ? g_layerTreeRoot->firstChild : nullptr; };
    g_gpuHost.displayModes = [] { return GetDisplayModes(0); };
}

void GpuTest::TearDown() {
    ReleaseDirect3D();
    EngineTest::TearDown();
}

std::string GpuTest::Log() { return Cp932ToUtf8(ReadFile("info.txt")); }

std::vector<uint32_t> GpuTest::ReadTexture(uint32_t texture, int width, int height) {
    std::vector<uint32_t> pixels(static_cast<size_t>(width) * height);
    // The bound framebuffer is saved and rebound after the read, so the caller's render target is
    // left unchanged.
    GLint previous = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);
    GLuint framebuffer = 0;
    glGenFramebuffers(1, &framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Rows of RGBA bytes are whole words, so alignment 4 adds no padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(previous));
    glDeleteFramebuffers(1, &framebuffer);
    return pixels;
}

// Marks the layer on-GPU without uploading it; null when the blank layer cannot be made.
LayerObject* GpuTest::MakeGpuLayer(const char* path, int width, int height) {
    LayerObject* layer = CreateBlankLayer(path, width, height, 1);
    if (!layer) return nullptr;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const uint32_t p = PatternPixel(x, y);
            std::memcpy(layer->pixels + 4 * (static_cast<size_t>(y) * width + x), &p, 4);
        }
    }
    layer->onGpu = 1;
    return layer;
}
