#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "desktop/window_fixture.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"

namespace {

using InputTest = WindowTest;

TEST_F(InputTest, KeyCountersFollowTheTransitionTable) {
    EXPECT_EQ(sizeof KEY_CODE_LIST, 117u);
    int hwnd = main->hwnd;
    Pass();
    EXPECT_EQ(g_keyStates['A'], -1);  // an untouched key reads released from the first frame
    EXPECT_EQ(g_keyStates[VK_SPACE], -1);
    InjectKey(hwnd, 'A', true);
    std::vector<int64_t> seen;
    for (int i = 0; i < 3; ++i) {
        Pass();
        seen.push_back(g_keyStates['A']);
        EXPECT_EQ(g_keyStates[KEY_ANY], i + 1);
    }
    InjectKey(hwnd, 'A', false);
    Pass();
    seen.push_back(g_keyStates['A']);
    Pass();
    seen.push_back(g_keyStates['A']);
    EXPECT_EQ(seen, (std::vector<int64_t>{1, 2, 3, -1, -2}));
    EXPECT_EQ(g_keyPressCount['A'], 1);
    EXPECT_EQ(g_lastKeyDown, 'A');

    // Pressed and released between two frames: not seen.
    InjectKey(hwnd, 'B', true);
    InjectKey(hwnd, 'B', false);
    Pass();
    EXPECT_LT(g_keyStates['B'], 0);
    EXPECT_EQ(g_keyPressCount['B'], 0);

    // Either Shift makes VK_SHIFT down until both are up.
    InjectKey(hwnd, VK_LSHIFT, true);
    InjectKey(hwnd, VK_RSHIFT, true);
    InjectKey(hwnd, VK_LSHIFT, false);
    Pass();
    EXPECT_EQ(g_keyStates[VK_SHIFT], 1);
    EXPECT_EQ(g_keyStates[VK_RSHIFT], 1);
    EXPECT_LT(g_keyStates[VK_LSHIFT], 0);
    InjectKey(hwnd, VK_RSHIFT, false);
    Pass();
    EXPECT_EQ(g_keyStates[VK_SHIFT], -1);
}

TEST_F(InputTest, SwitchingAwayReleasesEveryKey) {
    InjectKey(main->hwnd, VK_RETURN, true);
    Pass();
    Pass();
    EXPECT_EQ(g_keyStates[VK_RETURN], 2);
    SetForegroundPlatformWindow(0);  // another program takes the focus
    Pass();
    EXPECT_FALSE(main->active);
    EXPECT_EQ(g_activeWindow, -1);
    EXPECT_EQ(g_keyStates[VK_RETURN], -1);
    // Back in front the key is up too: the background cleared the system's state as well.
    SetForegroundPlatformWindow(main->hwnd);
    Pass();
    EXPECT_EQ(g_keyStates[VK_RETURN], -2);
}

TEST_F(InputTest, WheelButtonsAndMovementArePseudoKeys) {
    int hwnd = main->hwnd;
    InjectMouseMove(hwnd, 10, 10);
    InjectMouseWheel(hwnd, WHEEL_DELTA);
    Pass();
    EXPECT_EQ(g_keyStates[KEY_WHEEL_UP], 1);
    EXPECT_EQ(g_keyStates[KEY_WHEEL_DOWN], -1);
    EXPECT_EQ(g_keyStates[KEY_MOUSE_MOVED], 1);
    Pass();
    EXPECT_EQ(g_keyStates[KEY_WHEEL_UP], -1);
    EXPECT_EQ(g_keyStates[KEY_MOUSE_MOVED], -1);
    InjectMouseWheel(hwnd, -WHEEL_DELTA);
    InjectMouseButton(hwnd, VK_RBUTTON, true);
    Pass();
    EXPECT_EQ(g_keyStates[KEY_WHEEL_DOWN], 1);
    EXPECT_EQ(g_keyStates[KEY_MOUSE_RIGHT], 1);
    EXPECT_EQ(g_lastMouseButton, 2);
    // The keyboard's "any key" does not count mouse buttons.
    EXPECT_LT(g_keyStates[KEY_ANY], 0);
}

TEST_F(InputTest, AClickOutsideIsNotSeenButADragFromInsideStaysHeld) {
    int hwnd = main->hwnd;
    InjectMouseMove(hwnd, -20, 50);  // left of the client area
    InjectMouseButton(hwnd, VK_LBUTTON, true);
    Pass();
    EXPECT_TRUE(main->mouseOutside);
    EXPECT_LT(g_keyStates[KEY_MOUSE_LEFT], 0);
    InjectMouseButton(hwnd, VK_LBUTTON, false);
    InjectMouseMove(hwnd, 100, 50);
    InjectMouseButton(hwnd, VK_LBUTTON, true);
    Pass();
    EXPECT_EQ(g_keyStates[KEY_MOUSE_LEFT], 1);
    InjectMouseMove(hwnd, 700, 50);  // dragged out of the window, still held
    Pass();
    EXPECT_TRUE(main->mouseOutside);
    EXPECT_EQ(g_keyStates[KEY_MOUSE_LEFT], 2);
    EXPECT_LT(g_keyStates[KEY_MOUSE_MOVED], 0);  // movement outside is not taken
    InjectMouseButton(hwnd, VK_LBUTTON, false);
    Pass();
    EXPECT_EQ(g_keyStates[KEY_MOUSE_LEFT], -1);
}

TEST_F(InputTest, MousePositionIsInGamePixels) {
    InjectMouseMove(main->hwnd, 200, 100);
    Pass();
    EXPECT_EQ(main->mouseX, 200);
    EXPECT_EQ(main->mouseY, 100);
    // Shown at twice the size, and offset inside a larger client area.
    g_displaySize[0] = 1280;
    g_displaySize[1] = 960;
    g_presentOffset[0] = 40;
    g_presentOffset[1] = 0;
    InjectMouseMove(main->hwnd, 241, 101);
    Pass();
    EXPECT_EQ(main->mouseX, 100);
    EXPECT_EQ(main->mouseY, 50);
    // Windows without a window read (0, 0), outside.
    EXPECT_EQ(g_windows[1]->mouseX, 0);
    EXPECT_TRUE(g_windows[1]->mouseOutside);
}

// The position is the pointer's, wherever its move came from: a program that moves it (here a warp)
// sends the window no mouse message, and the next frame reads it all the same.
TEST_F(InputTest, APointerMovedWithoutAMouseMessageIsReadOnTheNextFrame) {
    InjectMouseMove(main->hwnd, 10, 10);
    Pass();
    int x = 0, y = 0;
    ScreenToClient(main->hwnd, &x, &y);
    SetCursorScreenPos(-x + 300, -y + 200);
    Pass();
    EXPECT_EQ(main->mouseX, 300);
    EXPECT_EQ(main->mouseY, 200);
    EXPECT_FALSE(main->mouseOutside);
}

// On X the pointer is the server's: moves by other programs (XTest, as xdotool's, which the mouse
// never made) are read on the next frame, one after another.
class InputOnXTest : public WindowTest {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        WaitLimit limit("window 0 shown on X", std::chrono::seconds(STATE_WAIT_SECONDS));
        if (!StartSdlOnXvfb(&m_server)) GTEST_SKIP() << "Xvfb cannot start here";
        m_onX = true;
        MakeMainWindow();
        RunFramesUntil([&] { return IsPlatformWindowVisible(main->hwnd); });
    }
    void TearDown() override {
        if (m_onX) LeaveSdlOnXvfb();
        EngineTest::TearDown();
    }
    XvfbServer m_server;
    bool m_onX = false;
};

TEST_F(InputOnXTest, APointerMovedByAnotherProgramIsReadOnTheNextFrame) {
    WaitLimit limit("pointer moves read on X", std::chrono::seconds(60));
    int originX = 0, originY = 0;
    ScreenToClient(main->hwnd, &originX, &originY);
    const struct {
        int x, y;
    } points[] = {{5, 7}, {320, 240}, {639, 479}, {100, 400}};
    for (const auto& p : points) {
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(p.x - originX), std::to_string(p.y - originY)}), 0);
        Pass();
        EXPECT_EQ(main->mouseX, p.x) << p.x << ", " << p.y;
        EXPECT_EQ(main->mouseY, p.y) << p.x << ", " << p.y;
    }
}

std::atomic<int> s_frames{0};

// With the frames on the engine thread the main loop polls every millisecond or so; the pointer is
// read once a frame, as the frame takes its input, so a move between two frames counts on the next
// one however many polls lie between.
TEST_F(InputTest, OnTheEngineThreadThePointerIsReadOnceAFrame) {
    Pass();
    ASSERT_TRUE(main->active);
    int originX = 0, originY = 0;
    ScreenToClient(main->hwnd, &originX, &originY);
    g_engineThreadMode = 1;
    s_frames = 0;
    g_runScriptThreads = [] {
        ++s_frames;
        return 0;
    };
    std::atomic<bool> ended{false};
    std::thread engine([&ended] {
        while (RunFrame() == 0) {
        }
        ended = true;
    });
    // The main loop's passes (PollInput and the messages, which carry out the engine thread's
    // window calls), until the frame after `frame` has run.
    int passes = 0;
    const auto passUntilFrame = [&](int frame) {
        WaitLimit limit("the engine thread's frames");
        while (s_frames.load() <= frame) {
            DrainMessages();
            PollInput();
            SleepMs(1);
            ++passes;
        }
    };
    passUntilFrame(1);
    const int firstFrames = s_frames, firstReads = g_headlessCursorReads, firstPasses = passes;
    const struct {
        int x, y;
    } points[] = {{5, 7}, {320, 240}, {639, 479}};
    for (const auto& p : points) {
        SetCursorScreenPos(p.x - originX, p.y - originY);
        // The frame running as the cursor moved may have read it before; the one after reads the move.
        passUntilFrame(s_frames.load() + 1);
        EXPECT_EQ(main->mouseX, p.x) << p.x << ", " << p.y;
        EXPECT_EQ(main->mouseY, p.y) << p.x << ", " << p.y;
    }
    passUntilFrame(s_frames.load() + 10);
    const int frames = s_frames - firstFrames, reads = g_headlessCursorReads - firstReads;
    g_quitRequested = true;
    {
        WaitLimit limit("the end of the engine thread's frames");
        while (!ended) DrainMessages();
    }
    engine.join();
    // Many polls to a frame, and a read of the pointer for each frame alone.
    EXPECT_GT(passes - firstPasses, 2 * frames) << frames << " " << reads;
    EXPECT_LE(reads, frames + 1);
    EXPECT_GE(reads, frames - 1);
}

TEST_F(InputTest, TypingHidesTheCursorAndMovingShowsIt) {
    InjectMouseMove(main->hwnd, 100, 100);
    Pass();
    InjectKey(main->hwnd, 'Z', true);
    uint32_t start = NowMs();
    while (NowMs() - start <= 2500 + 17) {
        Pass();
        if (!g_headlessCursorShown) break;
    }
    EXPECT_FALSE(g_headlessCursorShown);
    EXPECT_EQ(g_cursorState, 0);
    EXPECT_GT(NowMs() - start, 2500u);
    InjectMouseMove(main->hwnd, 101, 100);
    Pass();
    EXPECT_TRUE(g_headlessCursorShown);
    EXPECT_EQ(g_cursorState, 1);
    EXPECT_EQ(main->idleHideRunning, 0);
}

TEST_F(InputTest, InputSwitchesFreezeCountersAndHideTheCursor) {
    InjectMouseMove(main->hwnd, 100, 100);  // inside: a cursor outside would be shown again
    Pass();
    InjectKey(main->hwnd, 'Q', true);
    Pass();
    SetInputEnable(true, 0, true, 0);
    Pass();
    Pass();
    EXPECT_EQ(g_keyStates['Q'], 1);  // kept while the keyboard is off
    EXPECT_FALSE(g_headlessCursorShown);
    SetInputEnable(true, 1, true, 1);
    Pass();
    EXPECT_EQ(g_keyStates['Q'], 2);
    EXPECT_TRUE(g_headlessCursorShown);
}

}  // namespace
