#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "desktop/window_fixture.h"
#include "shell/appended_data.h"

namespace {

using EngineWindowTest = WindowTest;

void Close(int hwnd) {
    PostWindowMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    DrainMessages();
}

TEST_F(EngineWindowTest, SetupAndCreationFollowTheRecord) {
    EXPECT_EQ(main->closeMode, 1);
    EXPECT_EQ(main->systemMaximize, 1);
    EXPECT_EQ(main->opacity, 256);
    EXPECT_EQ(main->bitmapInfo.headerSize, 40u);
    EXPECT_EQ(main->bitmapInfo.width, 640);
    EXPECT_EQ(main->bitmapInfo.bitCount, 32);
    EXPECT_STREQ(main->title, "Game");
    // Centred on the game size in the 1920 × 1040 work area.
    PlatformRect r{};
    ASSERT_EQ(GetPlatformWindowRect(main->hwnd, &r), 0);
    EXPECT_EQ(r.left, 960 - 320);
    EXPECT_EQ(r.top, 520 - 240);
    int cw = 0, ch = 0;
    GetPlatformClientSize(main->hwnd, &cw, &ch);
    EXPECT_EQ(cw, 640);
    EXPECT_EQ(ch, 480);
    EXPECT_TRUE(main->active);
    WindowObject* extra = MakeExtraWindow(1);
    EXPECT_EQ(extra->systemMaximize, 0);
    EXPECT_EQ(extra->shown, 1);
    ASSERT_EQ(GetPlatformWindowRect(extra->hwnd, &r), 0);
    EXPECT_EQ(r.left, 0);  // framed extra windows open at (0, 0)
}

TEST_F(EngineWindowTest, CloseModes) {
    // 0: only reported.
    main->closeMode = 0;
    Close(main->hwnd);
    EXPECT_EQ(g_closeRequest, 1);
    EXPECT_TRUE(IsPlatformWindow(main->hwnd));
    EXPECT_FALSE(g_quitRequested);

    // 1: asked; No keeps the game running, frames are suspended only while the box is open.
    main->closeMode = 1;
    QueueMessageBoxAnswer(ANSWER_NO);
    Close(main->hwnd);
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_EQ(g_recordedMessageBoxes[0].caption, "Game");
    EXPECT_EQ(g_recordedMessageBoxes[0].text, Sjis("終了します。よろしいですか？"));
    EXPECT_EQ(g_recordedMessageBoxes[0].type, MSGBOX_YESNO | MSGBOX_ICONQUESTION);
    EXPECT_TRUE(IsPlatformWindow(main->hwnd));
    EXPECT_FALSE(g_quitRequested);
    EXPECT_EQ(g_suspended, 0);

    // Yes: the quit request, the window closes and the loop ends.
    QueueMessageBoxAnswer(ANSWER_YES);
    int hwnd = main->hwnd;
    PostWindowMessage(hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(DrainMessages());
    EXPECT_TRUE(g_quitRequested);
    EXPECT_FALSE(IsPlatformWindow(hwnd));
    EXPECT_EQ(main->hwnd, 0);
    EXPECT_FALSE(main->active);
    EXPECT_EQ(g_windowState[0], -1);
    EXPECT_EQ(g_running, 0);
    // Calls on the dead window do nothing.
    ShowPlatformWindow(hwnd, ShowCommand::SHOW);
    PostWindowMessage(hwnd, WM_CLOSE, 0, 0);
    EXPECT_TRUE(DrainMessages());
}

TEST_F(EngineWindowTest, ClosingAnExtraWindow) {
    WindowObject* extra = MakeExtraWindow(2);
    extra->closeMode = 3;
    Close(extra->hwnd);
    EXPECT_EQ(extra->hwnd, 0);
    EXPECT_EQ(g_windowState[2], -1);
    EXPECT_FALSE(g_quitRequested);
    EXPECT_EQ(g_running, 1);

    extra = MakeExtraWindow(3);
    extra->closeMode = 2;
    PostWindowMessage(extra->hwnd, WM_SYSCOMMAND, SC_CLOSE, 0);
    EXPECT_FALSE(DrainMessages());  // WM_QUIT: closing it ends the program
    EXPECT_TRUE(g_quitRequested);
    EXPECT_TRUE(IsPlatformWindow(main->hwnd));
}

TEST_F(EngineWindowTest, MinimiseAndMaximiseReportedOrCarriedOut) {
    Pass();  // the first frame has shown window 0
    WindowObject* extra = MakeExtraWindow(1);
    PostWindowMessage(extra->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    main->systemMinimize = 0;
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SYSTEM_MENU_RESET_SIZE, 0);
    DrainMessages();
    EXPECT_EQ(g_maximizeRequest, 2);
    EXPECT_EQ(g_minimizeRequest, 1);
    EXPECT_EQ(g_menuCommand, SYSTEM_MENU_RESET_SIZE);
    EXPECT_FALSE(IsPlatformWindowMaximized(extra->hwnd));
    EXPECT_FALSE(IsPlatformWindowIconic(main->hwnd));

    // Minimised by the system: inactive from the next frame.
    main->systemMinimize = 1;
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MINIMIZE, 0);
    DrainMessages();
    EXPECT_TRUE(IsPlatformWindowIconic(main->hwnd));
    Pass();
    EXPECT_FALSE(main->active);
}

TEST_F(EngineWindowTest, MaximiseAndRestoreBringBackTheSizes) {
    PlatformRect r{};
    GetPlatformWindowRect(main->hwnd, &r);
    MovePlatformWindow(main->hwnd, r.left, r.top, 800 + 16, 600 + 39);
    ASSERT_EQ(g_clientSize[0], 800);
    ASSERT_EQ(g_displaySize[1], 600);
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
    DrainMessages();
    EXPECT_EQ(g_maximized, 1);
    EXPECT_TRUE(IsPlatformWindowMaximized(main->hwnd));
    // The work area less the frame.
    EXPECT_EQ(g_clientSize[0], 1920 - 16);
    EXPECT_EQ(g_clientSize[1], 1040 - 39);
    // The 4:3 frame fitted into it.
    EXPECT_EQ(g_displaySize[0], 640 * (1040 - 39) / 480);
    EXPECT_EQ(g_displaySize[1], 1040 - 39);
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    DrainMessages();
    EXPECT_EQ(g_maximized, 0);
    EXPECT_EQ(g_clientSize[0], 800);
    EXPECT_EQ(g_clientSize[1], 600);
    EXPECT_EQ(g_displaySize[0], 800);
    EXPECT_EQ(g_displaySize[1], 600);
    EXPECT_NE(g_presentBuffer, nullptr);
    // A second restore (the window manager's after the engine's) has no sizes to bring back and
    // keeps those in use.
    PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
    DrainMessages();
    EXPECT_EQ(g_clientSize[0], 800);
    EXPECT_EQ(g_displaySize[1], 600);
    EXPECT_NE(g_presentBuffer, nullptr);
}

TEST_F(EngineWindowTest, ResizingKeepsTheAspectRatio) {
    PlatformRect r{};
    GetPlatformWindowRect(main->hwnd, &r);
    struct Case {
        int clientWidth, clientHeight, expectWidth, expectHeight;
    };
    const Case cases[] = {
        {1000, 500, 667, 500},   // too wide: the width follows the height (500 · 4/3 + 0.5)
        {500, 1000, 500, 375},   // too tall: the height follows the width
        {3000, 2000, 1440, 1080},  // limited to the screen first
    };
    for (const Case& c : cases) {
        MovePlatformWindow(main->hwnd, r.left, r.top, c.clientWidth + 16, c.clientHeight + 39);
        int cw = 0, ch = 0;
        GetPlatformClientSize(main->hwnd, &cw, &ch);
        EXPECT_EQ(cw, c.expectWidth) << c.clientWidth;
        EXPECT_EQ(ch, c.expectHeight) << c.clientWidth;
        EXPECT_EQ(g_clientSize[0], c.expectWidth);
        EXPECT_EQ(g_clientSize[1], c.expectHeight);
        EXPECT_EQ(g_displaySize[0], c.expectWidth);
        EXPECT_EQ(g_displaySize[1], c.expectHeight);
    }
    // Extra windows keep their game size exactly.
    WindowObject* extra = MakeExtraWindow(1);
    MovePlatformWindow(extra->hwnd, 0, 0, 500, 500);
    int cw = 0, ch = 0;
    GetPlatformClientSize(extra->hwnd, &cw, &ch);
    EXPECT_EQ(cw, 320);
    EXPECT_EQ(ch, 240);
}

TEST_F(EngineWindowTest, DraggingAnEdgeKeepsTheAspectRatio) {
    // Frame 16 × 39; a client area of 800 × 500 for a 4:3 game.
    struct Case {
        uint32_t edge;
        PlatformRect expect;
    };
    const PlatformRect start{100, 100, 100 + 816, 100 + 539};
    // dw = trunc(500 · 4/3 + 0.5) − 800 = −133; dh = trunc(800 · 3/4 + 0.5) − 500 = 100.
    const Case cases[] = {
        {WMSZ_RIGHT, {100, 100, 916, 739}},
        {WMSZ_LEFT, {100, 100, 916, 739}},
        {WMSZ_BOTTOM, {100, 100, 783, 639}},
        {WMSZ_TOPLEFT, {100, 0, 916, 639}},
        {WMSZ_TOPRIGHT, {100, 0, 916, 639}},
        {WMSZ_BOTTOMLEFT, {100, 100, 916, 739}},
        {WMSZ_BOTTOMRIGHT, {100, 100, 916, 739}},
    };
    for (const Case& c : cases) {
        PlatformRect r = start;
        SendWindowMessage(main->hwnd, WM_SIZING, c.edge, reinterpret_cast<int64_t>(&r));
        EXPECT_EQ(r.left, c.expect.left) << c.edge;
        EXPECT_EQ(r.top, c.expect.top) << c.edge;
        EXPECT_EQ(r.right, c.expect.right) << c.edge;
        EXPECT_EQ(r.bottom, c.expect.bottom) << c.edge;
    }
    // Too tall: the corners widen on the dragged side.
    PlatformRect r{100, 100, 100 + 416, 100 + 539};  // 400 × 500: dw = 267
    SendWindowMessage(main->hwnd, WM_SIZING, WMSZ_BOTTOMLEFT, reinterpret_cast<int64_t>(&r));
    EXPECT_EQ(r.left, 100 - 267);
    EXPECT_EQ(r.bottom, 639);
}

TEST_F(EngineWindowTest, TrackSizesFollowTheScreen) {
    MinMaxInfo info{};
    SendWindowMessage(main->hwnd, WM_GETMINMAXINFO, 0, reinterpret_cast<int64_t>(&info));
    // q = 480 / 4 = 120; the largest 4:3 fit of 1920 × 1080 is 1440 × 1080, m = 1080.
    EXPECT_EQ(info.minTrackWidth, 160 + 16);
    EXPECT_EQ(info.minTrackHeight, 120 + 39);
    EXPECT_EQ(info.maxTrackWidth, 1440 + 16);
    EXPECT_EQ(info.maxTrackHeight, 1080 + 39);
}

// A move of the main window takes the size of its monitor while the engine thread reads the
// screen size for the debug escape (the ThreadSanitizer run catches an unguarded write).
TEST_F(EngineWindowTest, TheEngineThreadReadsTheScreenSizeWhileAMoveSetsIt) {
    g_screenSize[0] = 800;
    g_screenSize[1] = 600;
    std::atomic<bool> done{false};
    std::thread engine([&done] {
        while (!done.load()) {
            int width = 0, height = 0;
            g_schedulerShell.screenSize(&width, &height);
            EXPECT_TRUE(width == 800 || width == 1920) << width;
            EXPECT_TRUE(height == 600 || height == 1080) << height;
        }
    });
    for (int k = 0; k < 200; ++k) SendWindowMessage(main->hwnd, WM_MOVE, 0, 0);
    done.store(true);
    engine.join();
    EXPECT_EQ(g_screenSize[0], 1920);
    EXPECT_EQ(g_screenSize[1], 1080);
}

TEST_F(EngineWindowTest, DroppedFilesKeepTheirRealCount) {
    InjectDroppedFiles(main->hwnd, {Sjis("c:\\game\\セーブ.sd"), "b.txt"});
    DrainMessages();
    EXPECT_EQ(GetDroppedFileCount(), 2u);
    std::string name;
    ASSERT_TRUE(GetDroppedFile(0, &name));
    EXPECT_EQ(name, Sjis("c:\\game\\セーブ.sd"));
    // A count above the names held is cut to them; reads stay inside the real list.
    SetDroppedFileCount(100000);
    EXPECT_EQ(GetDroppedFileCount(), 2u);
    EXPECT_TRUE(GetDroppedFile(1, &name));
    EXPECT_EQ(name, "b.txt");
    EXPECT_FALSE(GetDroppedFile(2, &name));
    SetDroppedFileCount(1);
    EXPECT_FALSE(GetDroppedFile(1, &name));
    // The next drop replaces the list, whatever the count said.
    InjectDroppedFiles(main->hwnd, {std::string(300, 'x')});
    DrainMessages();
    EXPECT_EQ(GetDroppedFileCount(), 1u);
    ASSERT_TRUE(GetDroppedFile(0, &name));
    EXPECT_EQ(name.size(), DROPPED_NAME_SIZE - 1);
}

TEST_F(EngineWindowTest, AClickOnTheDragLayerDragsTheWindowFromTheNextFrame) {
    g_dragLayer = 1;
    g_dragLayerHitTest = [](int index, int x, int y) { return index == 0 && x < 100; };
    InjectMouseMove(main->hwnd, 50, 10);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    DrainMessages();
    EXPECT_EQ(g_dragRequest, 1);
    EXPECT_EQ(g_headlessWindowDrags, 0);
    Pass();
    DrainMessages();
    EXPECT_EQ(g_headlessWindowDrags, 1);
    // A click off the layer does not.
    InjectMouseButton(main->hwnd, VK_LBUTTON, false);
    InjectMouseMove(main->hwnd, 300, 10);
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    Pass();
    Pass();
    DrainMessages();
    EXPECT_EQ(g_headlessWindowDrags, 1);
}

TEST_F(EngineWindowTest, SystemKeysAndCaptionDoubleClick) {
    EXPECT_EQ(SendWindowMessage(main->hwnd, WM_SYSKEYDOWN, VK_F10, 0), 0);
    g_reportCaptionDoubleClick = 1;
    SendWindowMessage(main->hwnd, WM_NCLBUTTONDBLCLK, HTCAPTION, 0);
    EXPECT_EQ(g_captionDoubleClickRequest, 1);
    EXPECT_FALSE(IsPlatformWindowMaximized(main->hwnd));
}

}  // namespace

namespace {

// The main window's answer when the system asks whether the screen saver may start: refused while
// scripts keep it off (#76), except in a screen-saver build, which never refuses. The platform asks
// on the first pump after the window is made and then once a second.
TEST_F(EngineWindowTest, TheScreenSaverIsRefusedWhileScriptsKeepItOff) {
    // The fixture's pump asked the new window, and scripts keep the screen saver off from the start.
    EXPECT_EQ(g_suppressScreenSaver, 1);
    EXPECT_FALSE(g_headlessScreenSaverAllowed);
    const struct {
        uint8_t screenSaverBuild, suppress;
        bool allowed;
    } cases[] = {
        {0, 0, true}, {0, 1, false}, {1, 1, true}, {0, 1, false}, {1, 0, true}, {0, 2, false}, {0, 0, true},
    };
    for (const auto& c : cases) {
        g_screenSaverMode = c.screenSaverBuild;
        g_suppressScreenSaver = c.suppress;
        bool before = g_headlessScreenSaverAllowed;
        SleepMs(999);
        DrainMessages();
        EXPECT_EQ(g_headlessScreenSaverAllowed, before) << "asked again within the second";
        SleepMs(1);
        DrainMessages();
        EXPECT_EQ(g_headlessScreenSaverAllowed, c.allowed)
            << "build " << int(c.screenSaverBuild) << ", suppress " << int(c.suppress);
    }
}

}  // namespace
