#include <atomic>
#include <cstring>
#include <filesystem>
#include <thread>
#include <vector>

#include "compose/workers.h"
#include "core/engine.h"
#include "core/error_codes.h"
#include "core/error_dialog.h"
#include "core/errors.h"
#include "core/tree.h"
#include "desktop/menus.h"
#include "desktop/window_fixture.h"
#include "layers/compositor.h"
#include "layers/layer.h"
#include "support/wait_limit.h"

namespace {

using FrameTest = WindowTest;

// Periods (ms) of `frames` on-time frames from a zero fraction, at the given rate.
std::vector<uint32_t> OnTimePeriods(int fps, int frames) {
    SetFrameRate(fps);
    g_frameStepAcc = 0;
    g_frameBase = NowMs();
    std::vector<uint32_t> periods;
    for (int i = 0; i < frames; ++i) {
        uint32_t before = g_frameBase;
        EXPECT_EQ(PaceFrame(), 0);
        periods.push_back(g_frameBase - before);
        // On time, the sleep ends exactly at the new base.
        EXPECT_EQ(NowMs(), g_frameBase);
    }
    return periods;
}

TEST_F(FrameTest, PacesSixtyAndThirtyFramesPerSecond) {
    std::vector<uint32_t> p60 = OnTimePeriods(60, 60);
    EXPECT_EQ(std::vector<uint32_t>(p60.begin(), p60.begin() + 9),
              (std::vector<uint32_t>{16, 17, 16, 17, 17, 16, 17, 17, 16}));
    uint32_t sum = 0;
    for (uint32_t p : p60) sum += p;
    EXPECT_EQ(sum, 999u);

    std::vector<uint32_t> p30 = OnTimePeriods(30, 30);
    sum = 0;
    for (uint32_t p : p30) {
        EXPECT_TRUE(p == 33 || p == 34) << p;
        sum += p;
    }
    EXPECT_EQ(sum, 999u);
}

TEST_F(FrameTest, LateFramesSkipDrawingAndPushTheBaseByTheLag) {
    struct Case {
        uint32_t late;  // ms past the end of the period
        int32_t frameSkip;
        uint8_t skip;
        uint32_t baseAfter;  // relative to now
    };
    const Case cases[] = {
        {60, 1, 1, 60},   // 60 ms late at period 16: skip, base = now + lag
        {47, 1, 0, 47},   // below three periods: no skip
        {60, 0, 0, 60},   // frame skip off
        {60, 2, 0, 60},   // only the lowest bit counts
        {300, 1, 0, 0},   // 250 ms or more counts as no lag
    };
    for (const Case& c : cases) {
        UseFakeClock(5000);
        g_frameStepAcc = 0;
        g_frameBase = 5000;
        SetFrameSkip(c.frameSkip);
        AdvanceFakeClock(16 + c.late);
        uint32_t now = NowMs();
        EXPECT_EQ(PaceFrame(), c.skip) << c.late;
        EXPECT_EQ(g_frameBase, now + c.baseAfter) << c.late;
        EXPECT_EQ(g_frameTime, now + c.baseAfter) << c.late;
    }
}

TEST_F(FrameTest, BaseInTheFutureReadsAsLateThroughTheWrap) {
    UseFakeClock(0xFFFFFFF0u);
    g_frameStepAcc = 0;
    g_frameBase = 0xFFFFFFF0u - 76;  // 60 ms late at period 16
    EXPECT_EQ(PaceFrame(), 1);
    EXPECT_EQ(g_frameBase, 0xFFFFFFF0u + 60u);  // wraps to 44
    EXPECT_EQ(g_frameBase, 44u);
    // The next frame starts before that base: now - base wraps to a huge u32, which is late by
    // more than 250 ms, so it runs at once without sleeping or skipping and the base becomes now.
    AdvanceFakeClock(5);
    uint32_t now = NowMs();
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(NowMs(), now);
    EXPECT_EQ(g_frameBase, now);
}

TEST_F(FrameTest, FrameRateNeverGoesBelowOne) {
    for (int64_t fps : {0LL, -5LL, 0x100000000LL}) {
        SetFrameRate(fps);
        EXPECT_EQ(g_fps, 1) << fps;
    }
    SetFrameRate(0x100000000LL + 30);  // the low 32 bits
    EXPECT_EQ(g_fps, 30);
    SetFrameRate(1);
    g_frameStepAcc = 0;
    g_frameBase = NowMs();
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(g_frameBase, 1000u);
}

TEST_F(FrameTest, GpuDrawingWaitsForTheRefreshOnlyWhileActive) {
    g_gpuDrawing = 1;
    g_screenSize[3] = 60;  // budget 1000 / 60 - 2 = 14 ms
    UseFakeClock(1000);
    g_frameStepAcc = 0;
    g_frameBase = 1000;
    g_lastVblank = 1000;
    EXPECT_EQ(PaceFrame(), 0);
    EXPECT_EQ(g_vblankBudget, 14);
    // Slept to the budget, then the device's blank waits for the display's next refresh.
    EXPECT_EQ(NowMs(), 1016u);
    EXPECT_EQ(g_lastVblank, 1016u);
    EXPECT_EQ(g_frameBase, 1016u);
    // Unknown refresh rates give a budget of -2: no budget sleep, and the blank comes at 60 Hz, so
    // the frames never run faster than that.
    for (int32_t refresh : {-1, 0}) {
        g_screenSize[3] = refresh;
        uint32_t before = NowMs();
        g_frameBase = before;
        PaceFrame();
        EXPECT_EQ(g_vblankBudget, -2);
        EXPECT_EQ(NowMs(), before + 16);
    }
    // Inactive: plain sleeping to the end of the period.
    SetForegroundPlatformWindow(0);
    g_frameStepAcc = 0;
    g_frameBase = NowMs();
    uint32_t before = NowMs();
    PaceFrame();
    EXPECT_EQ(NowMs(), before + 16);
}

struct Counters {
    int scripts = 0, composed = 0, presented = 0, resets = 0;
};
Counters s_counters;
uint32_t s_scriptDelay = 0;
int s_scriptsAgain = 0;

int CountScripts() {
    ++s_counters.scripts;
    AdvanceFakeClock(s_scriptDelay);
    if (s_scriptsAgain > 0) {
        --s_scriptsAgain;
        g_runScriptsAgain = 1;
    }
    return 0;
}
int CountCompose(WindowObject*) { return ++s_counters.composed, 0; }
int CountPresent(WindowObject*) { return ++s_counters.presented, 0; }
void CountResets() { ++s_counters.resets; }

class FrameStepTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        s_counters = {};
        s_scriptDelay = 0;
        s_scriptsAgain = 0;
        g_runScriptThreads = CountScripts;
        g_redrawWindowLayers = CountCompose;
        g_presentWindow = CountPresent;
        g_resetDirtyRects = CountResets;
    }
};

TEST_F(FrameStepTest, ALateFrameIsSteppedButNotDrawn) {
    InjectKey(main->hwnd, 'A', true);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(s_counters.composed, 4);  // the four windows
    EXPECT_EQ(s_counters.presented, 4);
    EXPECT_EQ(s_counters.resets, 1);
    s_scriptDelay = 100;  // this frame's scripts take 100 ms
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(g_skipDrawNextFrame, 1);
    s_scriptDelay = 0;
    EXPECT_EQ(Pass(), 0);  // stepped, neither composed nor presented
    EXPECT_EQ(s_counters.scripts, 3);
    EXPECT_EQ(s_counters.composed, 8);
    EXPECT_EQ(s_counters.presented, 8);
    EXPECT_EQ(g_keyStates['A'], 3);  // input counters advance on skipped frames too
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(s_counters.composed, 12);
}

TEST_F(FrameStepTest, ThreadStartRunsTheScriptPassAgainInTheSameFrame) {
    s_scriptsAgain = 1;
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(s_counters.scripts, 2);
    EXPECT_EQ(g_frameCounter, 2u);
    EXPECT_EQ(s_counters.presented, 4);
}

TEST_F(FrameStepTest, MovieSuspendAndFirstFrame) {
    EXPECT_TRUE(IsPlatformWindowVisible(main->hwnd));
    ShowPlatformWindow(main->hwnd, ShowCommand::HIDE);
    g_movieCoversWindow = [] { return true; };
    g_popupRequest = 1;
    g_menuCommand = 9;
    EXPECT_EQ(Pass(), 0);
    // The first frame shows window 0; a movie keeps compose and present away but scripts run
    // and the popup (no menu built: nothing chosen) still answers.
    EXPECT_TRUE(IsPlatformWindowVisible(main->hwnd));
    EXPECT_EQ(s_counters.scripts, 1);
    EXPECT_EQ(s_counters.composed + s_counters.presented, 0);
    DrainMessages();
    EXPECT_EQ(g_menuCommand, 0u);

    g_suspended = 1;
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(s_counters.scripts, 1);
    // An engine thread waiting out the confirmation box sleeps instead of spinning, on its own
    // time: the headless clock stands, as it does while the main thread's frame waits for the box.
    g_engineThreadMode = 1;
    uint32_t before = NowMs();
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_EQ(NowMs(), before);
}

TEST_F(FrameStepTest, AQuitFromTheScriptsEndsTheMainLoop) {
    g_runScriptThreads = [] { return ++s_counters.scripts == 3 ? 1 : 0; };
    EXPECT_EQ(RunMainLoop(), 0);
    EXPECT_EQ(s_counters.scripts, 3);
    EXPECT_TRUE(g_quitRequested);
    EXPECT_FALSE(IsPlatformWindow(1));
    EXPECT_EQ(main->hwnd, 0);
    EXPECT_EQ(g_windowState[0], -1);
    EXPECT_EQ(main->closeMode, 2);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
}

TEST_F(FrameStepTest, TheEngineThreadRunsFramesWhileTheMainThreadPumps) {
    g_engineThreadMode = 1;
    static std::atomic<int> presented{0};
    presented = 0;
    // Presenting from the engine thread is carried out by the main thread.
    g_presentWindow = [](WindowObject* w) {
        static const uint8_t pixel[4] = {1, 2, 3, 4};
        if (w->index == 0 && PresentPixels(w->hwnd, pixel, 1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}) == 0) ++presented;
        return 0;
    };
    g_runScriptThreads = [] { return ++s_counters.scripts == 50 ? 1 : 0; };
    InjectKey(main->hwnd, 'E', true);
    std::thread engine([] {
        while (RunFrame() == 0) {
        }
        RequestQuit();
    });
    {
        WaitLimit limit("the main loop's end after the engine thread's 50 frames");
        EXPECT_EQ(RunMainLoop(), 0);
        engine.join();
    }
    EXPECT_EQ(s_counters.scripts, 50);
    EXPECT_GE(presented.load(), 1);
    EXPECT_EQ(g_keyPressCount['E'], 1);
    EXPECT_EQ(main->hwnd, 0);
    EXPECT_EQ(g_windowState[0], -1);
}

// A report that ends the game on the engine thread queues its dialog for the main thread, and the
// engine thread then closes window 0: the dialog shows over the window, which closes after it.
TEST_F(FrameStepTest, TheDialogOfAReportOnTheEngineThreadShowsBeforeTheWindowCloses) {
    g_engineThreadMode = 1;
    static bool windowAtDialog;
    windowAtDialog = false;
    g_showCursorForDialog = [] { windowAtDialog = g_windows[0]->hwnd != 0; };
    // The report, the end of the engine thread's frames and its close of the window, all while the
    // main thread is busy.
    std::thread engine([] {
        ReportError(ERR_FILE_READ, 1);
        RequestQuit();
    });
    engine.join();
    {
        WaitLimit limit("the main loop's end after the report");
        EXPECT_EQ(RunMainLoop(), 0);
    }
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_TRUE(windowAtDialog);
    EXPECT_EQ(main->hwnd, 0);
}

TEST_F(FrameTest, QuitWithoutAWindowStillEndsTheLoop) {
    main->closeMode = 3;
    DestroyPlatformWindow(main->hwnd);
    g_quitRequested = true;
    EXPECT_EQ(RunMainLoop(), 0);
}

// The frame composes window 0's root layer from the layer tree and ends with the dirty state
// reset; presentation is not needed to read the composed frame.
TEST_F(WindowTest, AFrameComposesTheRootLayerAndResetsTheDirtyState) {
    BuildSystemTrees();
    main->rootLayer = BuildLayerTree(640, 480);
    ASSERT_NE(main->rootLayer, nullptr);
    StartCompositeWorkers(2);
    char path[OBJECT_PATH_SIZE];
    NormalizeObjectPath(path, "box", g_layerBasePath, 0);
    TreeNode* box = CreateNamedNode(g_layerTreeRoot, path, false, 1);
    LayerObject* o = NewLayerObject(box);
    o->x = 10;
    o->y = 20;
    o->width = o->height = 4;
    o->pixels = AllocLayerPixels(nullptr, 4, 4, nullptr);
    for (int i = 0; i < 16; ++i) std::memcpy(o->pixels + 4 * i, "\x10\x20\x30\xFF", 4);
    InvalidateToRoot(box);
    LayerObject* root = LayerOf(main->rootLayer);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(std::memcmp(root->pixels + 4 * (20 * 640 + 10), "\x10\x20\x30\xFF", 4), 0);
    EXPECT_EQ(root->pixels[4 * (20 * 640 + 9)], 0);
    EXPECT_EQ(main->presentPending, 1);
    EXPECT_EQ(root->needsCompose, 0);
    EXPECT_EQ(root->prevDirtyCount, 1);
    EXPECT_EQ(LayerOf(box)->needsCompose, 0);

    // A hidden root layer is not composed.
    root->visible = 0;
    o->x = 100;
    InvalidateToRoot(box);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(root->pixels[4 * (20 * 640 + 100)], 0);
}

}  // namespace
