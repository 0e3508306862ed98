/*
 * Tests for starting, binding, losing and re-creating the GPU device, and for its fall-back to
 * processor drawing. Each test calls StartGpuDevice, then checks the EGL context, framebuffer and
 * system textures, and the log lines and message boxes that path leaves. Start-up leaves no
 * context current, so a test must call BindGpuDevice before any GL query, and a thread that used
 * the context must call UnbindGpuDevice before another thread binds it. ServiceDeviceReset acts on
 * g_deviceResetPending or on a context that can no longer be made current. ExpectLinesInOrder and
 * Count search the text returned by Log().
 */
#include <epoxy/egl.h>

#include <thread>

#include "core/engine.h"
#include "gpu/textures.h"
#include "gpu_fixture.h"
#include "platform/platform.h"

namespace {

using DeviceTest = GpuTest;

// Each text appears in the log, in this order.
void ExpectLinesInOrder(const std::string& log, const std::vector<std::string>& lines) {
    // The search starts where the previous match ended, so a line listed twice must occur twice,
    // and the second time after the first.
    size_t at = 0;
    for (const std::string& line : lines) {
        const size_t found = log.find(line, at);
        // An ASSERT in a void helper returns only from the helper; the failure is still recorded,
        // and the calling test goes on.
        ASSERT_NE(found, std::string::npos) << "missing after position " << at << ": " << line << "\n" << log;
        at = found + line.size();
    }
}

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    // Each search starts one character past the last hit, so overlapping hits count: "aa" in "aaa"
    // gives 2.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

TEST_F(DeviceTest, StartMakesAnOffscreenDeviceOfTheBackBufferSizeAndLogsEachStep) {
    StartGpuDevice();
    // g_gpuDrawing is 1 while the GPU path is in use and 0 after a fall-back to processor drawing.
    ASSERT_EQ(g_gpuDrawing.load(), 1);
    // The start-up lets the context go for the frame thread; any thread may take it.
    EXPECT_EQ(eglGetCurrentContext(), EGL_NO_CONTEXT);
    ASSERT_TRUE(BindGpuDevice());
    EXPECT_TRUE(epoxy_is_desktop_gl());
    EXPECT_GE(epoxy_gl_version(), 33);
    GLint viewport[4], framebuffer = 0, maxTexture = 0;
    glGetIntegerv(GL_VIEWPORT, viewport);
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &framebuffer);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTexture);
    // The viewport has the 64 × 48 size of the offscreen surface that the log reports below.
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 48);
    EXPECT_NE(framebuffer, 0);
    EXPECT_EQ(glCheckFramebufferStatus(GL_FRAMEBUFFER), static_cast<GLenum>(GL_FRAMEBUFFER_COMPLETE));
    // Both entries of g_maxTextureSize take the driver's single GL_MAX_TEXTURE_SIZE.
    EXPECT_EQ(g_maxTextureSize[0], maxTexture);
    EXPECT_EQ(g_maxTextureSize[1], maxTexture);
    // The modes of the headless primary monitor, all 32-bit.
    ExpectLinesInOrder(Log(), {"Direct3D初期化開始", "[DX]オブジェクトを生成しました。",
                               "[  0]1920x1080 (60Hz) X8R8G8B8", "[  5] 640x 480 (60Hz) X8R8G8B8",
                               "ディスプレイモード取得完了",
                               "[DX]ハードウェアの理想の状態で初期化成功しました。",
                               "オフスクリーンサーフェス(L) 64x48 生成しました.", "Direct3D初期化完了",
                               "■Texture Mem Free = ", "GL_RENDERER = ", "GL_VERSION = ", "■PixelShaderVersion = 20",
                               "MaxTextureWidth = " + std::to_string(maxTexture), "VGA情報取得完了",
                               "デバイス設定完了", "Direct3D設定初期化完了"});
    // A start without faults shows no message box.
    EXPECT_TRUE(g_recordedMessageBoxes.empty());

    // The system textures, the key-coloured pixel made transparent black.
    ASSERT_NE(g_whiteTexture, 0u);
    ASSERT_NE(g_blackTexture, 0u);
    EXPECT_EQ(ReadTexture(g_whiteTexture, 2, 2), std::vector<uint32_t>(4, 0xFFFFFFFFu));
    EXPECT_EQ(ReadTexture(g_blackTexture, 2, 2), (std::vector<uint32_t>{0xFF000000u, 0xFF000000u, 0xFF000000u, 0}));
    EXPECT_FALSE(g_quitRequested.load());
}

TEST_F(DeviceTest, ContextsAskToBeToldOfAResetWhereTheDriverOffersIt) {
    // The device is released at the top of each pass, so the second pass (skip = 1, an OpenGL ES
    // context) starts from no device.
    for (uint8_t skip : {0, 1}) {
        SCOPED_TRACE(skip ? "OpenGL ES" : "OpenGL");
        ReleaseDirect3D();
        g_skipHardwareVp = skip;
        StartGpuDevice();
        ASSERT_TRUE(BindGpuDevice());
        if (!epoxy_has_egl_extension(eglGetCurrentDisplay(), "EGL_EXT_create_context_robustness")) {
            // GTEST_SKIP returns from the whole test, so the OpenGL ES pass is not reached either
            // when the first context lacks the extension.
            GTEST_SKIP() << "the driver cannot tell of a reset";
        }
        GLint strategy = 0;
        glGetIntegerv(GL_RESET_NOTIFICATION_STRATEGY, &strategy);
        // GL_LOSE_CONTEXT_ON_RESET is reported only by a context made with reset notification.
        EXPECT_EQ(strategy, GL_LOSE_CONTEXT_ON_RESET);
    }
}

TEST_F(DeviceTest, SkippingTheFirstLevelMakesAnOpenGlEsDevice) {
    // The first, desktop level is passed over, so the second level is used; the log shows the
    // first as failed and the second as succeeding.
    g_skipHardwareVp = 1;
    StartGpuDevice();
    ASSERT_EQ(g_gpuDrawing.load(), 1);
    ASSERT_TRUE(BindGpuDevice());
    EXPECT_FALSE(epoxy_is_desktop_gl());
    EXPECT_GE(epoxy_gl_version(), 30);
    ExpectLinesInOrder(Log(), {"[DX]ハードウェアの理想の状態で初期化できませんでした。",
                               "[DX]ハードウェアの２番目に理想の状態で初期化成功しました。",
                               "■PixelShaderVersion = 20", "Direct3D設定初期化完了"});
    EXPECT_NE(g_whiteTexture, 0u);
}

// Without a display or a context of the versions the device needs the start-up shows the box of
// what failed and falls back to the processor; a missing system picture is only logged.
TEST_F(DeviceTest, WithoutADeviceTheStartFallsBackToTheProcessor) {
    // refuse goes into g_refuseGpuDevice, missing names a file removed from the game folder,
    // logged lists lines expected in order, and box is the one expected box text, or nullptr for
    // none.
    struct Case {
        const char* name;
        uint8_t refuse;
        const char* missing;
        std::vector<std::string> logged;
        const char* box;
    } cases[] = {
        {"no EGL", REFUSE_DISPLAY, nullptr, {"Direct3D初期化開始", "[DX]オブジェクトを生成できませんでした。"},
         "[DX]オブジェクトを生成できませんでした。"},
        {"no OpenGL 3.3 or OpenGL ES 3.0", REFUSE_CONTEXT, nullptr,
         {"[DX]オブジェクトを生成しました。", "[DX]ハードウェアの理想の状態で初期化できませんでした。",
          "[DX]ハードウェアの２番目に理想の状態で初期化できませんでした。",
          "[DX]頂点処理ソフトウェアエミュレーションに失敗しました。"},
         "[Direct3Dエラー]頂点処理ソフトウェアエミュレーションに失敗しました。"},
        {"no white picture", 0, "cgsys/white.png", {"cgsys\\white.png を読み込めませんでした。"}, nullptr},
        {"no black picture", 0, "cgsys/black.png", {"cgsys\\black.png を読み込めませんでした。"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The engine and the fixture's files are rebuilt for each case, so a picture removed in
        // one case is back in the next.
        ResetEngineForTest();
        Arrange();
        g_refuseGpuDevice = c.refuse;
        if (c.missing) std::filesystem::remove(m_dir / c.missing);
        // The filter and smoothing start at other values, so the checks below show that the
        // fall-back sets them to 0 and 1.
        g_d3dScaleFilter = 3;
        g_smoothScaling = 0;
        StartGpuDevice();
        EXPECT_EQ(g_gpuDrawing.load(), 0);
        EXPECT_EQ(g_d3dScaleFilter, 0);
        EXPECT_EQ(g_smoothScaling, 1);
        EXPECT_FALSE(BindGpuDevice());
        EXPECT_EQ(g_whiteTexture, 0u);
        if (c.box) {
            ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
            // Box texts are held in CP932 and converted here so they can be compared with the
            // UTF-8 literals.
            EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes[0].text), c.box);
        } else {
            EXPECT_TRUE(g_recordedMessageBoxes.empty());
        }
        ExpectLinesInOrder(Log(), c.logged);
        // A missing picture is seen before the driver is loaded.
        if (c.missing) {
            // No "[DX]" line at all shows that the pictures are checked before EGL is touched.
            EXPECT_EQ(Log().find("[DX]"), std::string::npos) << Log();
        }
        std::filesystem::remove(m_dir / "info.txt");
    }
}

TEST_F(DeviceTest, SystemPicturesThatMakeNoTextureAreShownAndTheDeviceStillComesUp) {
    // TextureInternalFormat gives 0 for this code (see its test below), so neither picture makes a
    // texture, though the device itself starts.
    g_textureFormat = 5;  // names no format
    StartGpuDevice();
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    EXPECT_EQ(g_whiteTexture, 0u);
    EXPECT_EQ(g_blackTexture, 0u);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 2u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, "WHITETEXBUF ERROR.");
    EXPECT_EQ(g_recordedMessageBoxes[1].text, "BLACKTEXBUF ERROR.");
}

TEST_F(DeviceTest, ADamagedSystemPictureMakesNoTextureAndTheGameGoesOn) {
    for (const char* damaged : {"cgsys/white.png", "cgsys/black.png"}) {
        SCOPED_TRACE(damaged);
        ResetEngineForTest();
        Arrange();
        // The file begins with a correct PNG signature but its data are cut short, so only this
        // picture fails to decode.
        WriteFile(damaged, "\x89PNG\r\n\x1a\n cut short");
        StartGpuDevice();
        EXPECT_FALSE(g_quitRequested.load());
        EXPECT_EQ(g_gpuDrawing.load(), 1);
        // Exactly the damaged picture's texture stays 0, and the other is made.
        const bool white = std::string(damaged) == "cgsys/white.png";
        EXPECT_EQ(g_whiteTexture == 0, white);
        EXPECT_EQ(g_blackTexture == 0, !white);
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
        EXPECT_EQ(g_recordedMessageBoxes[0].text, white ? "WHITETEXBUF ERROR." : "BLACKTEXBUF ERROR.");
        // The device is released so that the next pass's start begins from no device.
        ReleaseDirect3D();
        std::filesystem::remove(m_dir / "info.txt");
    }
}

TEST_F(DeviceTest, AContextThatCannotBeMadeCurrentAnyMoreIsReCreatedWithItsLayers) {
    StartGpuDevice();
    LayerObject* layer = MakeGpuLayer("W0/sprite", 20, 10);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(PasteSprite(layer, 0, 0, 0), 0);
    // The context goes behind the device's back, as a lost one does.
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLContext lost = eglGetCurrentContext();
    // The context is unbound first because EGL only marks a current context for deletion; after
    // unbinding, eglDestroyContext removes it at once.
    UnbindGpuDevice();
    ASSERT_TRUE(eglDestroyContext(display, lost));
    // ServiceDeviceReset sees that the context can no longer be made current and re-creates the
    // device with no request pending; the log shows the reset banner and its end.
    EXPECT_EQ(ServiceDeviceReset(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    ExpectLinesInOrder(Log(), {"-------------------- Direct3D (L)初期化します.", "DeviceReset End."});
    ASSERT_TRUE(BindGpuDevice());
    ASSERT_NE(layer->textures[0], 0u);
    // The 20 × 10 layer is read back as 32 × 16, and its pixel at column 7, row 2 again matches
    // the pattern, so its pixels were uploaded again to the new context.
    EXPECT_EQ(ReadTexture(layer->textures[0], 32, 16)[2 * 32 + 7], PatternPixel(7, 2));
    // A context in order is left alone.
    EXPECT_EQ(ServiceDeviceReset(), 0);
    // A call with a working context adds no second "DeviceReset End.".
    EXPECT_EQ(Count(Log(), "DeviceReset End."), 1u);
}

TEST_F(DeviceTest, AResetReCreatesTheDeviceAndUploadsEveryOnGpuLayerUntilOneFails) {
    StartGpuDevice();
    ASSERT_EQ(g_gpuDrawing.load(), 1);
    // An on-GPU layer without pixels comes first: the walk passes over it.
    LayerObject* empty = CreateBlankLayer("W0/empty", 0, 0, 1);
    ASSERT_NE(empty, nullptr);
    empty->onGpu = 1;
    LayerObject* layer = MakeGpuLayer("W0/sprite", 20, 10);
    ASSERT_NE(layer, nullptr);
    ASSERT_EQ(PasteSprite(layer, 0, 16, 16), 0);
    // Set by hand, so the re-upload is seen to keep the stored value (checked as 3 below).
    layer->gpuMipLevels = 3;

    // Ready, then a reset request after the window grew: re-created at the new size, the layer
    // uploaded again with its stored limits.
    EXPECT_EQ(ServiceDeviceReset(), 0);
    EXPECT_EQ(Count(Log(), "Direct3D初期化開始"), 1u);
    EXPECT_EQ(Count(Log(), "Direct3D (L)初期化します."), 0u);
    // The larger back buffer makes the re-created surface 80 × 60 in the log.
    s_backBuffer[0] = 80;
    s_backBuffer[1] = 60;
    g_deviceResetPending = 1;
    EXPECT_EQ(ServiceDeviceReset(), 0);
    EXPECT_EQ(g_deviceResetPending.load(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 1);
    const std::string log = Log();
    EXPECT_EQ(Count(log, "Direct3D初期化開始"), 2u);
    // Two starts, yet the renderer and the mode list appear once.
    EXPECT_EQ(Count(log, "GL_RENDERER"), 1u);  // the limits and modes are logged on the first device only
    EXPECT_EQ(Count(log, "ディスプレイモード取得完了"), 1u);
    ExpectLinesInOrder(log, {"-------------------- Direct3D (L)初期化します.", "Direct3D初期化開始", "オフスクリーンサーフェス(L) 80x60 生成しました.",
                             "Direct3D設定初期化完了", "DeviceReset End."});
    // The tiling stored on the layer (two columns, the first 16 wide) is used again for the
    // re-upload.
    EXPECT_EQ(layer->gpuTileColumns, 2);
    EXPECT_EQ(layer->gpuTileWidths[0], 16);
    EXPECT_EQ(layer->gpuMipLevels, 3);
    ASSERT_NE(layer->textures[0], 0u);
    ASSERT_TRUE(BindGpuDevice());
    // Row 15 of the tile holds the key colour and row 9 the pattern, so the paste's layout
    // survives the upload.
    EXPECT_EQ(ReadTexture(layer->textures[0], 16, 16)[15 * 16 + 3], g_keyColour);
    EXPECT_EQ(ReadTexture(layer->textures[0], 16, 16)[9 * 16 + 3], PatternPixel(3, 9));

    // A failed re-creation falls back for good, with the box of what failed and the box of the
    // fall-back; the textures are gone.
    g_refuseGpuDevice = REFUSE_DISPLAY;
    g_deviceResetPending = 1;
    EXPECT_EQ(ServiceDeviceReset(), -1);
    EXPECT_EQ(g_gpuDrawing.load(), 0);
    EXPECT_EQ(g_smoothScaling, 1);
    EXPECT_FALSE(BindGpuDevice());
    EXPECT_EQ(layer->textures[0], 0u);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 2u);
    EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes[0].text), "[DX]オブジェクトを生成できませんでした。");
    EXPECT_EQ(Cp932ToUtf8(g_recordedMessageBoxes[1].text), "GPU描画が出来ませんでした。CPU描画に移行します。");
    // The banner appears once for each of the two reset attempts.
    EXPECT_EQ(Count(Log(), "-------------------- Direct3D (L)初期化します."), 2u);

    // A later request does nothing, even where a device could be made again.
    g_refuseGpuDevice = 0;
    g_deviceResetPending = 1;
    // After the permanent fall-back the request is cleared and 0 returned, but no start is tried:
    // the start count stays at 3.
    EXPECT_EQ(ServiceDeviceReset(), 0);
    EXPECT_EQ(g_deviceResetPending.load(), 0);
    EXPECT_EQ(g_gpuDrawing.load(), 0);
    EXPECT_FALSE(BindGpuDevice());
    EXPECT_EQ(Count(Log(), "Direct3D初期化開始"), 3u);
}

TEST_F(DeviceTest, AReUploadThatFailsNamesTheLayerAndStopsTheWalk) {
    StartGpuDevice();
    LayerObject* first = MakeGpuLayer("W0/first", 40, 1);
    LayerObject* second = MakeGpuLayer("W0/second", 8, 8);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(PasteSprite(first, 0, 0, 0), 0);
    ASSERT_EQ(PasteSprite(second, 0, 0, 0), 0);
    // 40 tiles of 1 pixel across: refused on the re-upload.
    first->gpuMaxTileWidth = 1;
    g_deviceResetPending = 1;
    EXPECT_EQ(ServiceDeviceReset(), 0);
    EXPECT_NE(Log().find("[ID:first] 読み込みエラー.."), std::string::npos) << Log();
    // The second layer never gets a texture, so the walk stopped at the failing layer.
    EXPECT_EQ(second->textures[0], 0u);
    EXPECT_EQ(g_gpuDrawing.load(), 1);
}

TEST_F(DeviceTest, TheThreadThatRunsFramesTakesTheContextAndTheMainThreadGetsItBack) {
    StartGpuDevice();
    LayerObject* layer = MakeGpuLayer("W0/sprite", 20, 10);
    ASSERT_NE(layer, nullptr);
    // As the engine thread does: its frames upload and reset, then it lets the context go.
    int uploaded = -1, reset = -1;
    // An EGL context is current on one thread at a time, so the frame thread unbinds before it
    // ends and the main thread can bind it afterwards.
    std::thread frames([&] {
        uploaded = PasteSprite(layer, 0, 0, 0);
        g_deviceResetPending = 1;
        reset = ServiceDeviceReset();
        UnbindGpuDevice();
    });
    frames.join();
    EXPECT_EQ(uploaded, 0);
    EXPECT_EQ(reset, 0);
    ASSERT_TRUE(BindGpuDevice());
    ASSERT_NE(layer->textures[0], 0u);
    EXPECT_EQ(ReadTexture(layer->textures[0], 32, 16)[2 * 32 + 7], PatternPixel(7, 2));
}

TEST(ShaderVersionCode, GlslThreeThirtyAndEsThreeHundredStandForPixelShaderTwo) {
    struct Case {
        const char* version;
        bool es;
        int code;
    } cases[] = {{"3.30", false, 20},  {"4.50", false, 20}, {"1.40", false, 0},
                 {"3.20", false, 0},   {"OpenGL ES GLSL ES 3.00", true, 20},
                 {"OpenGL ES GLSL ES 3.20", true, 20}, {"OpenGL ES GLSL ES 1.00", true, 0},
                 {"", false, 0},       {"version", false, 0}, {nullptr, false, 0}};
    // A desktop version of at least 3.30 and an ES version of at least 3.00 give 20; a lower
    // version, empty or non-numeric text, or null gives 0.
    for (const Case& c : cases) EXPECT_EQ(ShaderVersionCode(c.version, c.es), c.code) << (c.version ? c.version : "null");
}

TEST(TextureInternalFormat, WithoutASettingsFileTexturesAreThirtyTwoBit) {
    // Codes 0 and 21 give RGBA8, 26 gives RGBA4, and 5 names no format and gives 0, the value that
    // fails texture creation in the device test above.
    EXPECT_EQ(TextureInternalFormat(0), static_cast<uint32_t>(GL_RGBA8));
    EXPECT_EQ(TextureInternalFormat(21), static_cast<uint32_t>(GL_RGBA8));
    EXPECT_EQ(TextureInternalFormat(26), static_cast<uint32_t>(GL_RGBA4));
    EXPECT_EQ(TextureInternalFormat(5), 0u);
}

}  // namespace
