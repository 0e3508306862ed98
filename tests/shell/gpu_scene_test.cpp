// A game that puts layers on the graphics card: the card draws them into the scene layer, the
// processor composes that layer, and the frame shows it.
#include <cstring>
#include <filesystem>

#include "core/engine.h"
#include "desktop/window.h"
#include "gpu/device.h"
#include "layers/layer.h"
#include "platform/platform.h"
#include "shell/frame.h"
#include "shell/lifecycle.h"
#include "support/engine_fixture.h"
#include "support/game_writer.h"
#include "support/image_writer.h"
#include "support/xvfb.h"

namespace {

class GpuSceneTest : public EngineTest {
protected:
    // The game of 320 x 240 with two 16 x 16 pictures, red and blue, and the system pictures, without
    // which no graphics-card device is made.
    void Start(const std::string& body, bool systemPictures = true, const std::string& project = "") {
        std::filesystem::create_directory(m_dir / "locks");
        setenv("TAVREN_LOCK_DIR", (m_dir / "locks").c_str(), 1);
        std::string error;
        ASSERT_EQ(WriteGameFolder(m_dir, {"project width=320, height=240" + project + "\n*SYSTEM_START\n" + body + "\n    wait frames=1000\n"}, &error), 0)
            << error;
        PngSpec two;
        two.width = two.height = 2;
        if (systemPictures) {
            WriteFile("cgsys/white.png", WritePng(two, std::string(16, '\xFF')));
            WriteFile("cgsys/black.png", WritePng(two, std::string("\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF\0\0\0\xFF", 16)));
        }
        PngSpec sprite;
        sprite.width = sprite.height = 16;
        std::string red, blue;
        for (int i = 0; i < 256; ++i) red += std::string("\xFF\0\0\xFF", 4), blue += std::string("\0\0\xFF\xFF", 4);
        WriteFile("red.png", WritePng(sprite, red));
        WriteFile("blue.png", WritePng(sprite, blue));
        const char* args[] = {"tavren"};
        InitModulePaths(m_dir.string());
        ASSERT_EQ(StartEngine(1, args), 0);
    }
    void TearDown() override {
        ShutdownEngine();
        unsetenv("TAVREN_LOCK_DIR");
        EngineTest::TearDown();
    }
    // The colour of the presented pixel (0xRRGGBB), as the compositor rounds it: each channel within
    // two steps of 0 or 255 taken as that.
    static uint32_t Shown(int x, int y) {
        const PresentedFrame* frame = GetPresentedFrame(g_windows[0]->hwnd);
        if (!frame || frame->width != 320) return 0x12345678u;
        return Rounded(frame->bgra.data(), x, y);
    }
    // The same of a pixel of a 320-pixel-wide BGRA picture.
    static uint32_t Rounded(const uint8_t* bgra, int x, int y) {
        uint32_t p;
        std::memcpy(&p, bgra + 4 * (y * 320 + x), 4);
        uint32_t colour = 0;
        for (int shift = 0; shift < 24; shift += 8) {
            const uint32_t channel = (p >> shift) & 0xFF;
            colour |= (channel >= 253 ? 0xFFu : channel <= 2 ? 0u : channel) << shift;
        }
        return colour;
    }
};

TEST_F(GpuSceneTest, TheCardDrawsOnGpuLayersIntoTheSceneAndASpritePasteChangesThem) {
    // The sprite on the card at (20, 10) at 200 % (its own place, (0, 0), is not drawn by the
    // processor); a layer of the game size on top receives the card's picture.
    Start("    layer \"scene\", file=\"blue.png\", width=320, height=240, key=100, scene=1\n"
          "    layer \"blue\", file=\"blue.png\", key=3, visible=0\n"
          "    layer \"sprite\", file=\"red.png\", key=2, paste=1, t1=2000, t2=1000, t3=20000, t4=20000\n"
          "    wait frames=3\n"
          "    layerop \"blue\", a=\"sprite\", sprite=1\n");
    ASSERT_EQ(g_gpuDrawing.load(), 1);
    ASSERT_EQ(RunFrame(), 0);
    EXPECT_EQ(Shown(35, 25), 0xFF0000u);  // red, inside the 32 x 32 square from (20, 10)
    EXPECT_EQ(Shown(19, 25), 0u);  // the cleared scene left of it
    EXPECT_EQ(Shown(5, 5), 0u);    // not where the processor would have drawn it
    EXPECT_EQ(Shown(52, 42), 0u);
    for (int i = 0; i < 4; ++i) ASSERT_EQ(RunFrame(), 0);
    EXPECT_EQ(Shown(35, 25), 0x0000FFu);  // the blue picture pasted into the sprite's textures
}

TEST_F(GpuSceneTest, WithGraphicsCardDrawingOffTheSameGameDrawsOnTheProcessor) {
    Start("    layer \"scene\", file=\"blue.png\", width=320, height=240, key=100, visible=0, scene=1\n"
          "    layer \"sprite\", file=\"red.png\", key=2, paste=1, t1=2000, t2=1000, t3=20000, t4=20000\n",
          false);
    // No device: the start-up falls back and the sprite stays a plain layer.
    ASSERT_EQ(g_gpuDrawing.load(), 0);
    ASSERT_EQ(RunFrame(), 0);
    EXPECT_EQ(Shown(5, 5), 0xFF0000u);
    EXPECT_EQ(Shown(35, 25), 0u);
}

// The sdl backend in a real X server: its renderer's OpenGL context and the device's take turns on
// the main thread, so the device is made, the card draws the sprite into the scene layer, and the
// window's renderer presents the frame the processor composed from it.
TEST_F(GpuSceneTest, UnderTheSdlBackendTheCardDrawsAndTheWindowShowsIt) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    // The engine leaves SDL before the server goes, also after a failed assertion.
    struct Leave {
        ~Leave() {
            ShutdownEngine();
            LeaveSdlOnXvfb();
        }
    } leave;
    Start("    layer \"scene\", file=\"blue.png\", width=320, height=240, key=100, scene=1\n"
          "    layer \"sprite\", file=\"red.png\", key=2, paste=1, t1=2000, t2=1000, t3=20000, t4=20000\n",
          true, ", title=\"TavrenGpuScene\", sound=0");
    ASSERT_EQ(g_gpuDrawing.load(), 1);
    ASSERT_TRUE(RunFramesUntil([] { return IsPlatformWindowVisible(g_windows[0]->hwnd); }));
    std::string id;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenGpuScene$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    ASSERT_FALSE(id.empty());
    // Frames go on (each one binding the device, drawing and presenting through the renderer)
    // until the sprite has been drawn into the scene layer and shown.
    ASSERT_TRUE(RunFramesUntil([&] {
        return g_gpuSceneLayer && g_gpuSceneLayer->pixels && Rounded(g_gpuSceneLayer->pixels, 35, 25) == 0xFF0000u;
    }));
    EXPECT_EQ(Rounded(g_gpuSceneLayer->pixels, 5, 5), 0u);  // the card's cleared scene
    for (int i = 0; i < 3; ++i) ASSERT_EQ(RunFrame(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 1);  // no re-creation failed and fell back meanwhile
    GoldenPicture shot = TakeWindowPicture(id, (m_dir / "shot.xwd").string());
    ASSERT_EQ(shot.width, 320);
    ASSERT_EQ(shot.height, 240);
    EXPECT_EQ(Rounded(shot.bgra.data(), 35, 25), 0xFF0000u);
    EXPECT_EQ(Rounded(shot.bgra.data(), 19, 25), 0u);
    EXPECT_EQ(Rounded(shot.bgra.data(), 5, 5), 0u);
}

}  // namespace
