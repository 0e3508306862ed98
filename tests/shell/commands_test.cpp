// The frame-rate and input commands, run by scripts compiled with qzasm through the real frame.
#include "core/engine.h"
#include "core/errors.h"
#include "core/tree.h"
#include "desktop/window_fixture.h"
#include "platform/sdl/backend.h"
#include "script/compiled_data.h"
#include "script/variables.h"
#include "support/script_fixture.h"
#include "support/xvfb.h"

namespace {

class ShellCommandTest : public WindowTest {
protected:
    void SetUp() override {
        WindowTest::SetUp();
        BuildSystemTrees();
        StartScriptTimers();
    }
    void Load(const char* source) {
        CompiledSet set = AssembleOrFail({{"main.qzs", source}});
        WriteCompiledSetTo(set, "qzbin");
        ASSERT_EQ(LoadCompiledData(), 0);
    }
};

TEST_F(ShellCommandTest, FrameRateAndInputSwitches) {
    Load("*SYSTEM_START\n"
         "    framerate fps=30, skip=0\n"
         "    input keyboard=0, mouse=0\n"
         "    wait 1\n"
         "    framerate skip=3\n"
         "    input keyboard=1, unused=7, mouse=1\n"
         "    wait 1\n"
         "    framerate fps=0\n");
    InjectMouseMove(main->hwnd, 10, 10);
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(g_fps, 30);
    EXPECT_EQ(g_frameSkip, 0);
    EXPECT_EQ(g_keyboardInputOn, 0);
    EXPECT_EQ(g_mouseInputOn, 0);
    // The period of 30 frames per second: 33 ms from here.
    uint32_t before = NowMs();
    EXPECT_EQ(Pass(), 0);
    EXPECT_EQ(NowMs() - before, 33u);
    EXPECT_FALSE(g_headlessCursorShown);  // hidden by turning the mouse off
    EXPECT_EQ(g_frameSkip, 3);
    EXPECT_EQ(g_fps, 30);
    EXPECT_EQ(g_keyboardInputOn, 1);
    EXPECT_EQ(g_mouseInputOn, 1);
    // A rate of 0 fails the command's check: reported with the end flag, the rate stays.
    EXPECT_EQ(Pass(), 1);
    EXPECT_EQ(g_fps, 30);
    EXPECT_TRUE(g_quitRequested);
    EXPECT_TRUE(g_headlessCursorShown);
}

TEST_F(ShellCommandTest, AnInactiveWindowHoldsTheScriptsUntilItIsActiveAgain) {
    Load("global int n = 0\n"
         "*SYSTEM_START\n"
         "    timer keeprunning=0\n"
         "*again\n"
         "    n += 1\n"
         "    wait 1\n"
         "    jump \"again\"\n");
    const uint32_t N = 1000;
    Pass();
    Pass();
    EXPECT_EQ(FetchVarInt(N, 0), 2);
    // Another program takes the focus: the next frame pauses the scripts, and the thread waits in
    // the pause gate, which pumps the messages (10 ms apart) until the window is back.
    SetForegroundPlatformWindow(0);
    DrainMessages();
    PollInput();
    PostWindowMessage(main->hwnd, WM_ACTIVATE, WA_ACTIVE, 0);
    uint32_t before = NowMs();
    EXPECT_EQ(RunFrame(), 0);
    EXPECT_GE(NowMs() - before, 20u);
    EXPECT_EQ(g_paused, 0);
    EXPECT_TRUE(main->active);
    EXPECT_EQ(FetchVarInt(N, 0), 3);
}

// On a real desktop (the sdl backend in Xvfb) the screen saver follows the script's switch: the
// main window refuses it while #76 keeps it off, so SDL inhibits it, and lets it start meanwhile.
TEST_F(ShellCommandTest, TheDesktopScreenSaverFollowsTheScriptsSwitch) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    MakeMainWindow();
    Load("global int step = 0\n"
         "*SYSTEM_START\n"
         "    timer screensaver=0\n"
         "*allowed\n"
         "    wait 1\n"
         "    if step == 0\n"
         "        jump \"allowed\"\n"
         "    endif\n"
         "    timer screensaver=1\n"
         "*off\n"
         "    wait 1\n"
         "    jump \"off\"\n");
    const uint32_t STEP = 1000;
    EXPECT_FALSE(SDL_IsScreenSaverEnabled());  // kept off from the start
    EXPECT_TRUE(RunFramesUntil([] { return SDL_IsScreenSaverEnabled() == SDL_TRUE; }));
    StoreVarInt(STEP, 0, 1);
    EXPECT_TRUE(RunFramesUntil([] { return SDL_IsScreenSaverEnabled() == SDL_FALSE; }));
    EXPECT_EQ(g_suppressScreenSaver, 1);
    LeaveSdlOnXvfb();
}

}  // namespace
