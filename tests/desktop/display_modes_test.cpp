// Window 0 in full screen on the headless desktop: the mode choice, the scaling of the frame into
// the client area, the switches and their failures.
#include <string>
#include <utility>
#include <vector>

#include "core/engine.h"
#include "core/errors.h"
#include "desktop/display_modes.h"
#include "desktop/window_fixture.h"
#include "layers/layer.h"
#include "platform/platform.h"

namespace {

// Every mode gets the same depth and 60 Hz; the default depth of 32 matches the depth the tests
// pass to ChooseFullScreenSize, so only a mode added by hand can differ in depth.
std::vector<DesktopMode> Modes(std::initializer_list<std::pair<int, int>> sizes, int bits = 32) {
    std::vector<DesktopMode> modes;
    for (auto [width, height] : sizes) modes.push_back({width, height, bits, 60});
    return modes;
}

// Each case traces one choice: on a 1920 × 1080 screen a 640 × 480 game takes 1280 × 720, the
// smallest mode of the screen's aspect; a 1300 × 700 game is too wide for 1280 and takes 1600 ×
// 900; with no fitting mode, or no modes at all, the screen's own size comes back unchanged, even
// with a height of 0.
TEST(FullScreenModeTest, TheSmallestModeOfTheScreensAspectThatHoldsTheGame) {
    struct Case {
        const char* what;
        std::vector<DesktopMode> modes;
        int screenWidth, screenHeight, gameWidth, gameHeight;
        FrameSize chosen;
    };
    // The extra 960 × 540 at 16 bits has the screen's aspect, holds 640 × 480 and is smaller than
    // 1280 × 720, so choosing it would show that the depth was ignored.
    std::vector<DesktopMode> mixed = Modes({{1280, 720}, {1920, 1080}});
    mixed.push_back({960, 540, 16, 60});
    const Case cases[] = {
        // 1366 × 768 is of aspect 1778, not the screen's 1777.
        {"the example", Modes({{1280, 720}, {1366, 768}, {1920, 1080}}), 1920, 1080, 640, 480, {1280, 720}},
        {"order does not matter", Modes({{1920, 1080}, {1280, 720}, {1600, 900}}), 1920, 1080, 640, 480, {1280, 720}},
        {"the game must fit", Modes({{1280, 720}, {1600, 900}, {1920, 1080}}), 1920, 1080, 1300, 700, {1600, 900}},
        {"another depth does not count", mixed, 1920, 1080, 640, 480, {1280, 720}},
        {"4:3", Modes({{640, 480}, {800, 600}, {1024, 768}, {1280, 720}}), 1024, 768, 800, 600, {800, 600}},
        {"nothing fits: the screen", Modes({{1280, 720}}), 1920, 1080, 1600, 1000, {1920, 1080}},
        {"no modes: the screen", {}, 1920, 1080, 640, 480, {1920, 1080}},
        {"a screen without height", Modes({{1280, 720}}), 1920, 0, 640, 480, {1920, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The last argument is the depth a mode must have to count.
        EXPECT_EQ(ChooseFullScreenSize(c.modes, c.screenWidth, c.screenHeight, c.gameWidth, c.gameHeight, 32), c.chosen);
    }
}

// Worked numbers for 800 × 600 in 1280 × 720: fit takes the smaller scale, 720 / 600, giving 960 ×
// 720; fill takes the larger, 1280 / 800, giving 1280 × 960, taller than the client area; stretch
// takes the client size. Unscaled keeps the game size unless it exceeds the screen passed last
// (1920 × 1080), and then takes half that screen.
TEST(FullScreenModeTest, ScaleModesPlaceTheFrameInTheClientArea) {
    struct Case {
        const char* what;
        int mode;
        bool maximised;
        int gw, gh, cw, ch;
        FrameSize display;
    };
    const Case cases[] = {
        {"fit", 1, false, 800, 600, 1280, 720, {960, 720}},
        {"fit, width limits", 1, false, 800, 600, 1280, 1024, {1280, 960}},
        {"fill", 2, false, 800, 600, 1280, 720, {1280, 960}},
        {"fill may pass the screen", 2, false, 800, 600, 1920, 1080, {1920, 1440}},
        {"stretch", 3, false, 800, 600, 1280, 720, {1280, 720}},
        {"unscaled", 0, false, 800, 600, 1280, 720, {800, 600}},
        {"unscaled, larger than the screen: half the screen", 0, false, 2560, 1440, 1920, 1080, {960, 540}},
        {"a maximised window fits whatever the mode", 3, true, 800, 600, 1280, 720, {960, 720}},
        {"a game width of 0 divides nothing", 1, false, 0, 600, 1280, 720, {0, 720}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(DisplaySizeFor(c.mode, c.maximised, c.gw, c.gh, c.cw, c.ch, 1920, 1080), c.display);
    }
}

class FullScreenTest : public WindowTest {
protected:
    // Fixes the depth at 32, allows a mode change and selects fit scaling, then records the
    // windowed rectangle that ExpectWindowed compares against.
    void SetUp() override {
        WindowTest::SetUp();
        g_displayBits = 32;
        g_changeDisplayMode = 1;
        g_screenScaleMode = 1;
        GetPlatformWindowRect(main->hwnd, &windowed);
    }
    // Reads the platform's own client size (0 for width, 1 for height), so the checks compare it
    // with the engine's g_clientSize record rather than trusting that record alone.
    int Client(int i) {
        int size[2] = {};
        GetPlatformClientSize(main->hwnd, &size[0], &size[1]);
        return size[i];
    }
    // Back in a window, at the game size, where it was.
    void ExpectWindowed() {
        EXPECT_EQ(g_fullScreen, 0);
        EXPECT_FALSE(IsPlatformWindowFullScreen(main->hwnd));
        EXPECT_EQ(g_clientSize[0], 640);
        EXPECT_EQ(g_clientSize[1], 480);
        EXPECT_EQ(g_displaySize[0], 640);
        EXPECT_EQ(g_displaySize[1], 480);
        EXPECT_EQ(Client(0), 640);
        EXPECT_EQ(Client(1), 480);
        PlatformRect r{};
        GetPlatformWindowRect(main->hwnd, &r);
        EXPECT_EQ(r.left, windowed.left);
        EXPECT_EQ(r.top, windowed.top);
        EXPECT_NE(g_presentBuffer, nullptr);
    }
    // Each line stands in info.txt, in this order.
    void ExpectLogLines(const std::vector<std::string>& lines) {
        // The log is converted from CP932 because the expected lines are UTF-8 literals; each
        // search starts after the previous match, so the lines must appear in the given order.
        const std::string log = Cp932ToUtf8(ReadFile("info.txt"));
        size_t at = 0;
        for (const std::string& line : lines) {
            const size_t found = log.find(line, at);
            ASSERT_NE(found, std::string::npos) << line << "\n" << log;
            at = found + line.size();
        }
    }
    // Set in SetUp, and read again by tests that move the window before switching.
    PlatformRect windowed{};
};

TEST_F(FullScreenTest, SwitchesToTheChosenModeAndBack) {
    // A second call in the same state returns 0 and changes nothing.
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(SetFullScreen(1), 0);  // already
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
    EXPECT_EQ(g_clientSize[0], 1280);
    EXPECT_EQ(g_clientSize[1], 720);
    EXPECT_EQ(Client(0), 1280);
    EXPECT_EQ(Client(1), 720);
    // 640 × 480 fitted into the chosen 1280 × 720 scales by 1.5 to 960 × 720, and the present
    // buffer takes that width.
    EXPECT_EQ(g_displaySize[0], 960);
    EXPECT_EQ(g_displaySize[1], 720);
    EXPECT_EQ(g_presentBufferWidth, 960);
    // The frame is presented centred in the client area.
    main->rootLayer = BuildLayerTree(640, 480);
    Pass();
    EXPECT_EQ(g_presentOffset[0], 160);
    EXPECT_EQ(g_presentOffset[1], 0);

    EXPECT_EQ(SetFullScreen(0), 1);
    EXPECT_EQ(SetFullScreen(0), 0);
    ExpectWindowed();
    EXPECT_EQ(g_maximized, 0);
    ExpectLogLines({"フルスクリーン処理開始します.", "DirectX を使用せずにフルスクリーン切替処理開始します.",
                    "通常スクリーン切替処理開始します.", "DirectX を使用せずに通常スクリーン切替処理開始します."});
}

TEST_F(FullScreenTest, KeepingTheDesktopModeCoversTheMonitor) {
    g_changeDisplayMode = 0;
    // Any mode change would now be refused, so a switch that succeeds shows none was requested;
    // the whole 1920 × 1080 monitor is the client area and fit gives 1440 × 1080.
    g_headlessRefuseModeChange = true;  // no mode change is asked for
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
    EXPECT_EQ(Client(0), 1920);
    EXPECT_EQ(Client(1), 1080);
    EXPECT_EQ(g_displaySize[0], 1440);
    EXPECT_EQ(g_displaySize[1], 1080);
}

TEST_F(FullScreenTest, AFailedSwitchLeavesTheWindowAtItsGameSize) {
    // The system refuses the mode: reported without ending the program.
    g_headlessRefuseModeChange = true;
    // The call still returns 1 after the refusal; the failure shows only in g_errorText, the log
    // and the window being back at its game size.
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(std::string(g_errorText), LookUpErrorText(ERR_FULL_SCREEN_REFUSED));
    EXPECT_FALSE(g_quitRequested);
    ExpectWindowed();
    ExpectLogLines({"フルスクリーン処理開始します.", "DirectX を使用せずにフルスクリーン切替処理開始します.",
                    "DirectX を使用せずに通常スクリーン切替処理開始します."});

    // No mode of the chosen size at the desktop's depth: the box, and no report.
    g_headlessRefuseModeChange = false;
    // The text is emptied first so that the check below shows this failure writes no report.
    g_errorText[0] = '\0';
    // At 16 bits none of the desktop's modes counts, and the box names the 1920 × 1080 screen
    // size.
    g_displayBits = 16;
    ClearMessageBoxRecords();
    EXPECT_EQ(SetFullScreen(1), 1);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("PC環境が 1920 x 1080 解像度でのフルスクリーンに対応していません。"));
    EXPECT_EQ(g_errorText[0], '\0');
    ExpectWindowed();
}

// The window manager's own full screen of window 0 is followed by the next frame with the game's
// switch (the mode it chooses, the frame fitted), out of it likewise; while the stream player plays a
// movie the game refuses it as it refuses its own switch.
TEST_F(FullScreenTest, TheWindowManagersFullScreenTakesTheGamesSwitch) {
    // The message with 1 only queues the change; the next pass carries out the game's own switch,
    // with the same mode and fitted frame as SetFullScreen gives.
    PostWindowMessage(main->hwnd, WM_WINDOW_MANAGER_FULLSCREEN, 1, 0);
    Pass();
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
    EXPECT_EQ(Client(0), 1280);
    EXPECT_EQ(Client(1), 720);
    EXPECT_EQ(g_displaySize[0], 960);
    EXPECT_EQ(g_displaySize[1], 720);

    PostWindowMessage(main->hwnd, WM_WINDOW_MANAGER_FULLSCREEN, 0, 0);
    Pass();
    ExpectWindowed();

    // While the stream player reports a movie, the same request leaves the window as it was; the
    // hook is cleared afterwards so it does not carry into later tests.
    g_moviePlaysThroughStreamPlayer = [] { return true; };
    PostWindowMessage(main->hwnd, WM_WINDOW_MANAGER_FULLSCREEN, 1, 0);
    Pass();
    ExpectWindowed();
    g_moviePlaysThroughStreamPlayer = nullptr;
}

TEST_F(FullScreenTest, TheWindowsMonitorGivesTheScreenAndTheModes) {
    // A second monitor to the right, of 1280 × 1024 (aspect 1250) with modes of its own.
    g_headlessMonitors.push_back({{1920, 0, 3200, 1024}, Modes({{1280, 1024}, {800, 640}, {1024, 768}, {0, 0}})});
    // x 2000 lies on the second monitor; the rectangle is read again so that ExpectWindowed
    // compares against the new place.
    MovePlatformWindow(main->hwnd, 2000, 100, windowed.right - windowed.left, windowed.bottom - windowed.top);
    DrainMessages();
    GetPlatformWindowRect(main->hwnd, &windowed);
    EXPECT_EQ(GetDisplayModes(1).size(), 3u);  // the mode of height 0 is left out
    // The 1280 × 1024 screen has aspect 1.25: 800 × 640 shares it and holds the game, 1024 × 768
    // does not share it, so the client becomes 800 × 640 at the monitor's top-left corner (1920,
    // 0).
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(g_currentMonitor, 1);
    EXPECT_EQ(g_screenSize[0], 1280);
    EXPECT_EQ(g_screenSize[1], 1024);
    EXPECT_EQ(g_clientSize[0], 800);
    EXPECT_EQ(g_clientSize[1], 640);
    PlatformRect r{};
    GetPlatformWindowRect(main->hwnd, &r);
    EXPECT_EQ(r.left, 1920);
    EXPECT_EQ(r.top, 0);
    EXPECT_EQ(SetFullScreen(0), 1);
    ExpectWindowed();
    EXPECT_EQ(g_screenSize[0], 1280);
}

TEST_F(FullScreenTest, TheCursorGoesToTheCentreOfTheMonitorEachWay) {
    const auto cursor = [] {
        std::pair<int, int> at;
        GetCursorScreenPos(&at.first, &at.second);
        return at;
    };
    SetCursorScreenPos(5, 5);
    EXPECT_EQ(SetFullScreen(1), 1);
    // The centre of the 1920 × 1080 monitor; on the second monitor it is ((1920 + 3200) / 2, 1024
    // / 2) = (2560, 512).
    EXPECT_EQ(cursor(), std::make_pair(960, 540));
    SetCursorScreenPos(5, 5);
    EXPECT_EQ(SetFullScreen(0), 1);
    EXPECT_EQ(cursor(), std::make_pair(960, 540));
    // On a second monitor, that monitor's centre.
    g_headlessMonitors.push_back({{1920, 0, 3200, 1024}, Modes({{1280, 1024}})});
    MovePlatformWindow(main->hwnd, 2000, 100, windowed.right - windowed.left, windowed.bottom - windowed.top);
    DrainMessages();
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(cursor(), std::make_pair(2560, 512));
    // A failed switch leaves the cursor where it was.
    EXPECT_EQ(SetFullScreen(0), 1);
    SetCursorScreenPos(5, 5);
    // The switch still returns 1, but with the refused mode the cursor set just before stays at
    // (5, 5).
    g_headlessRefuseModeChange = true;
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(cursor(), std::make_pair(5, 5));
}

TEST_F(FullScreenTest, AMaximisedWindowComesBackCentredAndRestored) {
    SendWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    DrainMessages();
    ASSERT_EQ(g_maximized, 1);
    EXPECT_EQ(SetFullScreen(1), 1);
    EXPECT_EQ(SetFullScreen(0), 1);
    // Drains the restore messages so that g_maximized shows the state after the return, not before
    // it.
    DrainMessages();
    EXPECT_EQ(g_maximized, 0);
    EXPECT_FALSE(IsPlatformWindowMaximized(main->hwnd));
    // The work area (1920 × 1040 above the task bar) centred on the game size.
    PlatformRect r{};
    GetPlatformWindowRect(main->hwnd, &r);
    // The work area's centre (960, 520) less half the game size (320, 240).
    EXPECT_EQ(r.left, 960 - 320);
    EXPECT_EQ(r.top, 520 - 240);
    EXPECT_EQ(Client(0), 640);
    EXPECT_EQ(Client(1), 480);
    EXPECT_EQ(g_clientSize[0], 640);
    EXPECT_EQ(g_displaySize[0], 640);
}

}  // namespace
