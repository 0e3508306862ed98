// A fixture with the engine's windows made as start-up makes them: window 0 of 640 × 480 on a
// 1920 × 1080 desktop, created and active, on the headless platform with the fake clock.
#pragma once

#include <string>

#include "core/errors.h"
#include "core/tree.h"
#include "desktop/input.h"
#include "desktop/window.h"
#include "layers/layer.h"
#include "layers/layer_commands.h"
#include "platform/platform.h"
#include "platform/window.h"
#include "script/compiled_data.h"
#include "script/scheduler.h"
#include "script/thread_commands.h"
#include "shell/frame.h"
#include "shell/settings.h"
#include "support/engine_fixture.h"
#include "support/script_fixture.h"

class WindowTest : public EngineTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        MakeMainWindow();
    }

    // Window 0 made and shown on the current platform backend.
    void MakeMainWindow() {
        // As start-up leaves them for a framed game: drawing on the processor (there is no GPU
        // renderer, so pacing sleeps on the clock) and a window with a frame.
        g_gpuDrawing = 0;
        g_framedWindow = 1;
        ASSERT_EQ(CreateWindowObjects(), 0);
        ConnectSchedulerToShell();
        g_screenSize[0] = 1920;
        g_screenSize[1] = 1080;
        std::snprintf(g_gameTitle, sizeof g_gameTitle, "%s", "Game");
        main = g_windows[0];
        main->gameWidth = 640;
        main->gameHeight = 480;
        g_clientSize[0] = g_displaySize[0] = 640;
        g_clientSize[1] = g_displaySize[1] = 480;
        ASSERT_EQ(AllocPresentBuffer(640, 480), 0);
        SetupWindowObject(main, g_gameTitle);
        main->shown = 1;
        g_windowState[0] = 1;
        ASSERT_EQ(CreateEngineWindow(main, g_gameTitle), 1);
        ShowPlatformWindow(main->hwnd, ShowCommand::SHOW);
        DrainMessages();
    }

    // One pass of the main loop: messages, the input snapshot and a frame.
    uint8_t Pass() {
        DrainMessages();
        PollInput();
        return RunFrame();
    }

    // Sizes window 0's client area as the user's drag does (windowed: display size = client size).
    void ResizeClient(int width, int height) {
        int fw = 0, fh = 0;
        GetPlatformFrameSize(main->hwnd, &fw, &fh);
        PlatformRect r{};
        GetPlatformWindowRect(main->hwnd, &r);
        MovePlatformWindow(main->hwnd, r.left, r.top, fw + width, fh + height);
        DrainMessages();
    }

    // Makes extra window `index` (game size 320 × 240) as the window command does.
    WindowObject* MakeExtraWindow(int index) {
        WindowObject* w = g_windows[index];
        w->gameWidth = 320;
        w->gameHeight = 240;
        SetupWindowObject(w, "extra");
        g_windowState[index] = 1;
        EXPECT_EQ(CreateEngineWindow(w, "extra"), 1);
        return w;
    }

    WindowObject* main = nullptr;
};

// Window 0 with the layer tree and the script timers, running scripts compiled with qzasm through
// the real frame.
class ScriptWindowTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        StartScripts();
    }
    // The object trees, window 0's layer tree and the script timers, as start-up makes them (the
    // trees made before are freed: a test may move to another platform and make them again).
    void StartScripts() {
        DestroySystemTrees();
        BuildSystemTrees();
        main->rootLayer = BuildLayerTree(640, 480);
        StartScriptTimers();
    }
    // Loads a script that declares `globals` and runs `lines` from its start and then waits, into
    // the engine as it stands, and runs one pass; the end of the report the pass made ("" for
    // none). Each further Pass() runs it on after its next "wait 1".
    std::string Load(const std::string& lines, const std::string& globals = "") {
        CompiledSet set = AssembleOrFail({{"main.qzs", globals + "*SYSTEM_START\n" + lines + "\n    wait frames=100000\n"}});
        WriteCompiledSetTo(set, "qzbin");
        EXPECT_EQ(LoadCompiledData(), 0);
        return PassReport();
    }
    // One pass; the end of the report it made ("" for none).
    std::string PassReport() {
        g_errorText[0] = '\0';
        Pass();
        const std::string text = g_errorText;
        const size_t body = text.rfind("\n\n");
        return body == std::string::npos ? text : text.substr(body + 2);
    }
};

// Paints the picture of the layer a script names with a pattern (byte i holds i * 7 + seed); the
// layer, or null when it has no picture.
inline LayerObject* PaintLayer(const char* path, uint8_t seed) {
    bool failed = false;
    LayerObject* layer = LayerOf(FindPictureLayer(path, &failed));
    if (!layer || !layer->pixels) return nullptr;
    for (int i = 0; i < layer->width * layer->height * 4; ++i) layer->pixels[i] = static_cast<uint8_t>(i * 7 + seed);
    return layer;
}
