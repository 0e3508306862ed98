// The window commands #88, #89 and #90, run by scripts compiled with qzasm through the real frame
// on the headless platform.
#include <array>
#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <thread>

#include "core/engine.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/tree.h"
#include "desktop/menu_view.h"
#include "desktop/display_modes.h"
#include "desktop/window_commands.h"
#include "desktop/script_window_fixture.h"
#include "layers/layer.h"
#include "script/compiled_data.h"
#include "script/variables.h"
#include "platform/backend.h"
#include "platform/sdl/backend.h"
#include "support/golden.h"
#include "support/script_fixture.h"
#include "support/wait_limit.h"
#include "support/xvfb.h"

namespace {

using WindowCommandTest = ScriptWindowTest;

TEST_F(WindowCommandTest, AWindowIsMadeOnlyWithATitleAndShownAtItsGameSize) {
    const std::string report = Run("    window 1, x=5");
    EXPECT_EQ(report, Expected(ERR_WINDOW_NO_TITLE, "window"));
    EXPECT_TRUE(g_quitRequested);
    EXPECT_EQ(g_windowState[1], -1);
    EXPECT_EQ(g_windows[1]->hwnd, 0);

    EXPECT_EQ(Run("    window 1, title=\"\"\n    wait 1\n"
                  "    window 2, title=\"Sub\", gamewidth=300, gameheight=200, opacity=128, x=40, y=30"),
              "");
    WindowObject* w = g_windows[1];
    ASSERT_NE(w->hwnd, 0);
    EXPECT_EQ(g_windowState[1], 1);
    EXPECT_STREQ(w->title, " ");
    EXPECT_EQ(GetPlatformWindowTitle(w->hwnd), " ");
    EXPECT_TRUE(IsPlatformWindowVisible(w->hwnd));
    int width = 0, height = 0;
    GetPlatformClientSize(w->hwnd, &width, &height);
    EXPECT_EQ(width, 128);
    EXPECT_EQ(height, 128);
    PlatformRect outer{};
    GetPlatformWindowRect(w->hwnd, &outer);
    EXPECT_EQ(outer.left, 0);
    EXPECT_EQ(outer.top, 0);

    EXPECT_EQ(PassReport(), "");
    w = g_windows[2];
    GetPlatformClientSize(w->hwnd, &width, &height);
    EXPECT_EQ(width, 300);
    EXPECT_EQ(height, 200);
    GetPlatformWindowRect(w->hwnd, &outer);
    EXPECT_EQ(outer.left, 40);
    EXPECT_EQ(outer.top, 30);
    EXPECT_EQ(w->opacity, 128);
    EXPECT_EQ(w->systemMaximize, 0);
    EXPECT_EQ(w->closeMode, 1);
}

TEST_F(WindowCommandTest, RefusalsReportAndEndTheProgram) {
    struct Case {
        const char* lines;
        std::string (*report)();
    };
    const Case cases[] = {
        {"    window 4, title=\"a\"", [] { return Expected(ERR_ARG_RANGE, "window", "window", int64_t{4}, int64_t{0}, int64_t{3}); }},
        {"    window -1", [] { return Expected(ERR_ARG_RANGE, "window", "window", int64_t{-1}, int64_t{0}, int64_t{3}); }},
        {"    windowhide 9", [] { return Expected(ERR_ARG_RANGE, "windowhide", "window", int64_t{9}, int64_t{0}, int64_t{3}); }},
        {"    windowinfo 4, n, exists=1", [] { return Expected(ERR_ARG_RANGE, "windowinfo", "window", int64_t{4}, int64_t{0}, int64_t{3}); }},
        {"    windowhide 0", [] { return Expected(ERR_WINDOW_HIDE_MAIN, "windowhide", "window", int64_t{0}); }},
        {"    window 0, zorder=3", [] { return Expected(ERR_WINDOW_ARG_REFUSED, "window", "zorder", int64_t{3}); }},
        {"    window 0, closemode=3", [] { return Expected(ERR_WINDOW_ARG_REFUSED, "window", "closemode", int64_t{3}); }},
        {"    window 0, closemode=-1", [] { return Expected(ERR_WINDOW_ARG_REFUSED, "window", "closemode", int64_t{-1}); }},
        // A game size the frame could not be made for.
        {"    window 0, gamewidth=0", [] { return Expected(ERR_ARG_RANGE, "window", "gamewidth", int64_t{0}, int64_t{128}, int64_t{8192}); }},
        {"    window 1, title=\"a\", gameheight=-5",
         [] { return Expected(ERR_ARG_RANGE, "window", "gameheight", int64_t{-5}, int64_t{16}, int64_t{8192}); }},
        {"    window 0, gamewidth=9000", [] { return Expected(ERR_ARG_RANGE, "window", "gamewidth", int64_t{9000}, int64_t{128}, int64_t{8192}); }},
        {"    window 0, root=\"nothing/\"", [] { return Expected(ERR_LAYER_PICTURE_MISSING, "window", "W0/nothing"); }},
        {"    window 0, shape=\"nothing\"", [] { return Expected(ERR_LAYER_PICTURE_MISSING, "window", "W0/nothing"); }},
        {"    window 0, drag=\"nothing\"", [] { return Expected(ERR_LAYER_PICTURE_MISSING, "window", "W0/nothing"); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        const std::string report = Run(c.lines);
        EXPECT_EQ(report, c.report());
        EXPECT_TRUE(g_quitRequested);
        EXPECT_EQ(main->gameWidth, 640);
        EXPECT_EQ(g_windowState[1], -1);
    }
    // The refused close mode was stored first.
    Run("    window 0, closemode=5");
    EXPECT_EQ(main->closeMode, 5);
}

TEST_F(WindowCommandTest, ATitleIsCutWithoutSplittingACharacter) {
    char title[WINDOW_TITLE_SIZE];
    const std::string ascii(300, 'a');
    CopyWindowTitle(title, sizeof title, ascii.c_str());
    EXPECT_EQ(std::strlen(title), 260u);
    // 259 single bytes and then a double-byte character that would end at byte 261: it is left out.
    const std::string mixed = std::string(259, 'b') + "\x82\xA0" + "c";
    CopyWindowTitle(title, sizeof title, mixed.c_str());
    EXPECT_EQ(std::string(title), std::string(259, 'b'));
    const std::string pairs = std::string(258, 'b') + "\x82\xA0" + "c";
    CopyWindowTitle(title, sizeof title, pairs.c_str());
    EXPECT_EQ(std::string(title), std::string(258, 'b') + "\x82\xA0");

    EXPECT_EQ(Run("    window 0, title=\"" + std::string(400, 'z') + "\""), "");
    EXPECT_EQ(std::string(main->title), std::string(260, 'z'));
    EXPECT_EQ(GetPlatformWindowTitle(main->hwnd), std::string(260, 'z'));
}

TEST_F(WindowCommandTest, GameAndDisplaySizesMoveTheWindow) {
    ASSERT_EQ(Run("    wait 1\n    window 0, gamewidth=800, gameheight=400\n    wait 1\n"
                  "    window 0, displaywidth=5000\n    wait 1\n    window 0, displayheight=300\n    wait 1\n"
                  "    window 0, gamewidth=1024, gameheight=768"),
              "");
    int fw = 0, fh = 0;
    GetPlatformFrameSize(main->hwnd, &fw, &fh);
    PlatformRect before{};
    GetPlatformWindowRect(main->hwnd, &before);
    // A new game size gives the window the frame plus that size, at the same left and top.
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(main->gameWidth, 800);
    EXPECT_EQ(main->gameHeight, 400);
    PlatformRect outer{};
    GetPlatformWindowRect(main->hwnd, &outer);
    EXPECT_EQ(outer.left, before.left);
    EXPECT_EQ(outer.top, before.top);
    EXPECT_EQ(outer.right - outer.left, fw + 800);
    EXPECT_EQ(outer.bottom - outer.top, fh + 400);

    // A display width is held to the screen, the height follows the game's aspect.
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_clientSize[0], 1920);
    EXPECT_EQ(g_clientSize[1], 960);
    EXPECT_EQ(main->gameWidth, 800);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_clientSize[0], 600);
    EXPECT_EQ(g_clientSize[1], 300);

    // While maximised the game size is not taken.
    g_maximized = 1;
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(main->gameWidth, 800);
    g_maximized = 0;
}

TEST_F(WindowCommandTest, ZOrderPlacesWindowsInTheStack) {
    struct Case {
        const char* lines;
        std::vector<int> stacking;  // window indices from the front
        bool topmost2;
    };
    const Case cases[] = {
        {"", {2, 1, 0}, false},
        {"    window 2, zorder=3", {1, 0, 2}, false},
        {"    window 2, zorder=1", {2, 1, 0}, true},
        {"    window 2, zorder=1\n    window 1, zorder=0", {2, 1, 0}, true},
        {"    window 1, zorder=1\n    window 2, zorder=0", {1, 2, 0}, false},
        {"    window 2, zorder=2", {1, 0, 2}, false},
        {"    window 2, zorder=2\n    window 2, zorder=7", {1, 0, 2}, false},
        {"    window 2, zorder=1\n    window 2, x=3", {2, 1, 0}, true},
        {"    window 1, zorder=1\n    window 2, zorder=3", {1, 0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines);
        EXPECT_EQ(Run(std::string("    window 1, title=\"a\"\n    window 2, title=\"b\"\n") + c.lines), "");
        std::vector<int> expected;
        for (int index : c.stacking) expected.push_back(g_windows[index]->hwnd);
        EXPECT_EQ(PlatformWindowStacking(), expected);
        EXPECT_EQ(IsPlatformWindowTopmost(g_windows[2]->hwnd), c.topmost2);
    }
}

TEST_F(WindowCommandTest, ShownMinimiseHideAndFlags) {
    EXPECT_EQ(Run("    window 1, title=\"a\", shown=0, closemode=3, sysmaximize=1, sysminimize=0\n    wait 1\n"
                  "    window 1, shown=1\n    wait 1\n    windowhide 1\n    wait 1\n"
                  "    window 1, minimize=1\n    wait 1\n    window 1, minimize=0\n    wait 1\n"
                  "    menuitem \"bar/\", text=\"Bar\", key=1\n    menuitem \"bar/open\", text=\"Open\", key=1\n"
                  "    window 0, menu=\"bar/\"\n    wait 1\n    window 0, menu=\"\""),
              "");
    WindowObject* w = g_windows[1];
    EXPECT_FALSE(IsPlatformWindowVisible(w->hwnd));
    EXPECT_EQ(w->shown, 0);
    EXPECT_EQ(w->closeMode, 3);
    EXPECT_EQ(w->systemMaximize, 1);
    EXPECT_EQ(w->systemMinimize, 0);
    EXPECT_EQ(PassReport(), "");
    EXPECT_TRUE(IsPlatformWindowVisible(w->hwnd));
    // #89 takes the window off the screen and leaves its shown flag.
    EXPECT_EQ(PassReport(), "");
    EXPECT_FALSE(IsPlatformWindowVisible(w->hwnd));
    EXPECT_EQ(w->shown, 1);
    EXPECT_EQ(PassReport(), "");
    EXPECT_TRUE(IsPlatformWindowIconic(w->hwnd));
    EXPECT_EQ(PassReport(), "");
    EXPECT_FALSE(IsPlatformWindowIconic(w->hwnd));
    // A menu bar path is kept, normalised, and the bar built from it; an empty one removes it.
    EXPECT_EQ(PassReport(), "");
    EXPECT_STREQ(main->menuBarPath, "M0/bar");
    EXPECT_TRUE(MenuBarShown());
    EXPECT_EQ(PassReport(), "");
    EXPECT_STREQ(main->menuBarPath, "");
    EXPECT_FALSE(MenuBarShown());
}

TEST_F(WindowCommandTest, FullScreenAndFlashing) {
    EXPECT_EQ(Run("    window 0, fullscreen=1, flashcount=3, flashtimeout=100\n    windowinfo 0, n, fullscreen=1\n"
                  "    wait 1\n    window 0, fullscreen=0\n    windowinfo 0, n, fullscreen=1\n"
                  "    window 1, title=\"a\", fullscreen=1",
                  [] {
                      g_displayBits = 32;
                      g_changeDisplayMode = 1;
                  }),
              "");
    EXPECT_EQ(FetchVarInt(N, 0), 1);
    EXPECT_EQ(g_clientSize[0], 1280);
    EXPECT_EQ(g_headlessFlashes, 1);
    // Only window 0 goes full screen.
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    EXPECT_EQ(g_clientSize[0], 640);
    EXPECT_FALSE(IsPlatformWindowFullScreen(g_windows[1]->hwnd));
}

// An opaque picture whose pixels are black but where `lit` says otherwise.
GoldenPicture Picture(int width, int height, const std::function<bool(int x, int y)>& lit) {
    GoldenPicture picture{width, height, std::vector<uint8_t>(static_cast<size_t>(width) * height * 4)};
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint8_t* p = &picture.bgra[4 * (static_cast<size_t>(y) * width + x)];
            p[0] = p[1] = p[2] = lit(x, y) ? 200 : 0;
            p[3] = 255;
        }
    }
    return picture;
}

TEST_F(WindowCommandTest, AShapeLayerCutsItsBlackOutOfWindowZero) {
    // A plus sign in 3 × 3 pixels.
    ASSERT_TRUE(WritePngPicture("plus.png", Picture(3, 3, [](int x, int y) { return x == 1 || y == 1; })));
    // 2000 separate runs in one row: too many rectangles.
    ASSERT_TRUE(WritePngPicture("dots.png", Picture(4000, 1, [](int x, int) { return x % 2 == 0; })));
    EXPECT_EQ(Run("    layer \"plus\", file=\"plus.png\", key=1\n    layer \"dots\", file=\"dots.png\", key=2\n"
                  "    window 1, title=\"a\", shape=\"plus\"\n    n = 5\n    wait 1\n"
                  "    window 0, shape=\"dots\"\n    n = 6"),
              "");
    // Always window 0's shape, whichever window the command names.
    EXPECT_FALSE(GetPlatformWindowShape(g_windows[1]->hwnd));
    const auto shape = GetPlatformWindowShape(main->hwnd);
    ASSERT_TRUE(shape);
    const std::vector<std::array<int, 4>> expected = {{1, 0, 2, 1}, {0, 1, 3, 2}, {1, 2, 2, 3}};
    ASSERT_EQ(shape->size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        const PlatformRect& r = (*shape)[i];
        EXPECT_EQ((std::array<int, 4>{r.left, r.top, r.right, r.bottom}), expected[i]) << i;
    }
    EXPECT_EQ(FetchVarInt(N, 0), 5);
    // A shape that cannot be made ends the thread's turn without a report; the window keeps its
    // shape.
    EXPECT_EQ(PassReport(), "");
    EXPECT_FALSE(g_quitRequested);
    EXPECT_EQ(GetPlatformWindowShape(main->hwnd)->size(), 3u);
}

TEST(WindowShapeTest, RunsOfLitPixelsRowByRowUpToTheLimit) {
    struct Case {
        const char* what;
        GoldenPicture picture;
        bool made;
        size_t count;
    };
    const Case cases[] = {
        {"all black: nothing is left of the window", Picture(4, 2, [](int, int) { return false; }), true, 0},
        {"all lit: a rectangle per row, the bottom row too", Picture(4, 3, [](int, int) { return true; }), true, 3},
        {"blue alone is lit", {1, 1, {1, 0, 0, 255}}, true, 1},
        {"alpha alone is not", {1, 1, {0, 0, 0, 7}}, true, 0},
        {"1999 runs", Picture(3998, 1, [](int x, int) { return x % 2 == 0; }), true, 1999},
        {"2000 runs give no shape", Picture(4000, 1, [](int x, int) { return x % 2 == 0; }), false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<PlatformRect> rectangles;
        EXPECT_EQ(ShapeOfPicture(c.picture.bgra.data(), c.picture.width, c.picture.height, &rectangles), c.made);
        if (c.made) {
            EXPECT_EQ(rectangles.size(), c.count);
        }
    }
    // A run ends at the next black pixel or at the end of its row.
    const GoldenPicture picture = Picture(5, 1, [](int x, int) { return x != 2; });
    std::vector<PlatformRect> rectangles;
    ASSERT_TRUE(ShapeOfPicture(picture.bgra.data(), 5, 1, &rectangles));
    ASSERT_EQ(rectangles.size(), 2u);
    EXPECT_EQ(rectangles[0].right, 2);
    EXPECT_EQ(rectangles[1].left, 3);
    EXPECT_EQ(rectangles[1].right, 5);
}

TEST_F(WindowCommandTest, AClickOnALitPixelOfTheDragLayerDragsTheWindow) {
    // The layer lies at (110, 55) in the window: its own place plus its group's. Its left half is
    // lit, its right half black.
    ASSERT_TRUE(WritePngPicture("drag.png", Picture(20, 10, [](int x, int) { return x < 10; })));
    EXPECT_EQ(Run("    layer \"g/\", x=10, y=5, width=1, height=1, key=1\n"
                  "    layer \"g/d\", file=\"drag.png\", key=1, x=100, y=50\n    window 0, drag=\"g/d\""),
              "");
    const auto dragsAt = [&](int x, int y) {
        const int before = g_headlessWindowDrags;
        InjectMouseMove(main->hwnd, x, y);
        InjectMouseButton(main->hwnd, VK_LBUTTON, true);
        Pass();
        DrainMessages();
        InjectMouseButton(main->hwnd, VK_LBUTTON, false);
        DrainMessages();
        return g_headlessWindowDrags - before;
    };
    EXPECT_EQ(dragsAt(112, 57), 1);
    EXPECT_EQ(dragsAt(125, 57), 0);  // black
    EXPECT_EQ(dragsAt(105, 57), 0);  // left of the layer
    EXPECT_EQ(dragsAt(112, 70), 0);  // below it
    // A freed drag layer is never touched again: a click finds nothing to drag by.
    FreeLayerSubtree(FindLayerByPath(g_layerTreeRoot, "W0/g", 1));
    EXPECT_EQ(dragsAt(112, 57), 0);
    EXPECT_FALSE(g_quitRequested);
}

TEST_F(WindowCommandTest, TheMaximiseBoxAndTheSizingBorder) {
    EXPECT_EQ(Run("    window 0, maxbox=0\n    wait 1\n    window 0, border=1, maxbox=1\n    wait 1\n"
                  "    window 0, border=0",
                  [] { g_resizableWindow = 0; }),
              "");
    const auto style = [&] { return GetPlatformWindowStyle(main->hwnd); };
    PlatformRect before{};
    GetPlatformWindowRect(main->hwnd, &before);
    EXPECT_EQ(style() & (WINDOW_MAXIMIZE_BOX | WINDOW_RESIZABLE), 0u);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(style() & (WINDOW_MAXIMIZE_BOX | WINDOW_RESIZABLE), WINDOW_MAXIMIZE_BOX | WINDOW_RESIZABLE);
    EXPECT_EQ(g_resizableWindow, 1);
    // The new frame was taken in: the client area keeps its size and place.
    EXPECT_EQ(g_frameChangePending, 0);
    PlatformRect after{};
    GetPlatformWindowRect(main->hwnd, &after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    int width = 0, height = 0;
    GetPlatformClientSize(main->hwnd, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(style() & WINDOW_RESIZABLE, 0u);
    EXPECT_EQ(g_resizableWindow, 0);
}

// In engine-thread mode the sizing border and the drag layer are set on the engine thread while
// the window thread takes size messages and clicks on the drag layer (run under ThreadSanitizer).
TEST_F(WindowCommandTest, StyleAndDragStepsOnTheEngineThreadWhileTheWindowThreadSizesAndClicks) {
    ASSERT_TRUE(WritePngPicture("drag.png", Picture(64, 64, [](int, int) { return true; })));
    EXPECT_EQ(Run("    layer \"d\", file=\"drag.png\", key=1\n    loop 40\n        window 0, border=1, drag=\"d\"\n"
                  "        wait 1\n        window 0, border=0, drag=\"d\"\n        wait 1\n    endloop"),
              "");
    g_engineThreadMode = 1;
    std::atomic<bool> ended{false};
    std::thread engine([&ended] {
        for (int i = 0; i < 80 && RunFrame() == 0; ++i) {
        }
        ended = true;
    });
    int clicks = 0;
    {
        WaitLimit limit("the engine thread's 80 frames");
        while (!ended) {
            InjectMouseMove(main->hwnd, 10, 10);
            InjectMouseButton(main->hwnd, VK_LBUTTON, (++clicks % 2) != 0);
            SendWindowMessage(main->hwnd, WM_WINDOWPOSCHANGED, WINDOWPOS_SIZED, 0);
            DrainMessages();  // the engine thread's window calls are carried out here
            PollInput();
        }
        engine.join();
    }
    EXPECT_FALSE(g_quitRequested);
    EXPECT_GT(g_headlessWindowDrags, 0);
    int width = 0, height = 0;
    GetPlatformClientSize(main->hwnd, &width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);
}

TEST_F(WindowCommandTest, ANewGameSizeGivesTheWindowAFrameLayerOfThatSize) {
    EXPECT_EQ(Run("    window 1, title=\"a\"\n    wait 1\n    window 1, gamewidth=300, gameheight=200"), "");
    WindowObject* w = g_windows[1];
    ASSERT_NE(w->frameLayer, nullptr);
    EXPECT_EQ(w->frameLayer->width, 128);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(w->frameLayer->width, 300);
    EXPECT_EQ(w->frameLayer->height, 200);
    // The frame is composed and presented at the new size.
    Pass();
    const PresentedFrame* frame = GetPresentedFrame(w->hwnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 300);
}

// The frame-size argument gives the frame layer a fixed size: 1280 x 720 for 0, 1280 x 960 for any
// other value, whatever the game size.
TEST_F(WindowCommandTest, TheFrameSizeArgumentGivesTheFrameLayerItsFixedSize) {
    struct Case {
        const char* value;
        int32_t width, height;
    } cases[] = {{"0", 1280, 720}, {"1", 1280, 960}, {"-3", 1280, 960}};
    for (const Case& c : cases) {
        EXPECT_EQ(Run(std::string("    window 0, framesize=") + c.value), "") << c.value;
        const LayerObject* frame = g_windows[0]->frameLayer;
        ASSERT_NE(frame, nullptr) << c.value;
        EXPECT_EQ(frame->width, c.width) << c.value;
        EXPECT_EQ(frame->height, c.height) << c.value;
    }
}

TEST_F(WindowCommandTest, TheRootLayerOfAnExtraWindowIsComposedAndPresented) {
    EXPECT_EQ(Run("    layer \"sub/\", width=64, height=48, key=2\n"
                  "    window 1, title=\"a\", gamewidth=128, gameheight=48, root=\"sub/\""),
              "");
    WindowObject* w = g_windows[1];
    TreeNode* node = FindLayerByPath(g_layerTreeRoot, "W0/sub", 1);
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(w->rootLayer, node);
    EXPECT_EQ(static_cast<LayerObject*>(node->payload)->isWindowRoot, 1);
    Pass();
    const PresentedFrame* frame = GetPresentedFrame(w->hwnd);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->width, 128);
    EXPECT_EQ(frame->height, 48);
}

TEST_F(WindowCommandTest, InfoStoresTheFirstSelectorGiven) {
    struct Case {
        const char* selectors;
        int64_t value;
    };
    const Case cases[] = {
        {"exists=1, opacity=1", 1},     {"opacity=1, exists=1", 1},     {"opacity=1, shown=1", 99},
        {"shown=1, gamewidth=1", 1},    {"x=1, y=1", 11},               {"y=1", 22},
        {"gamewidth=1", 300},           {"gameheight=1", 200},          {"clientwidth=1, clientheight=1", 300},
        {"clientheight=1", 200},        {"fullscreen=1, monitor=1", 0}, {"minimized=1", 0},
        {"monitor=1, minimized=1", 0},  {"", -7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.selectors);
        std::string line = "    window 1, title=\"Sub\", gamewidth=300, gameheight=200, x=11, y=22, opacity=99\n"
                           "    windowinfo 1, n";
        if (c.selectors[0] != '\0') line += std::string(", ") + c.selectors;
        EXPECT_EQ(Run(line), "");
        EXPECT_EQ(FetchVarInt(N, 0), c.value);
    }
    EXPECT_EQ(Run("    window 1, title=\"Sub\"\n    windowinfo 1, s, title=1"), "");
    EXPECT_STREQ(FetchVarString(S, 0), "Sub");
    // A window that was never made gives the empty value of the variable's type, whatever is asked.
    EXPECT_EQ(Run("    windowinfo 3, n, exists=1"), "");
    EXPECT_EQ(FetchVarInt(N, 0), 0);
    EXPECT_EQ(Run("    windowinfo 3, s, title=1"), "");
    EXPECT_STREQ(FetchVarString(S, 0), "");
    // Existence into a string variable is refused.
    EXPECT_EQ(Run("    window 1, title=\"Sub\"\n    windowinfo 1, s, exists=1"),
              std::string(LookUpErrorText(ERR_WRONG_VALUE_KIND)));
}

// The commands on real X windows: the extra window is made with its title, size and place, and
// hidden and shown again; window 0 goes full screen and back.
TEST_F(WindowCommandTest, AnExtraWindowIsARealWindow) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    MakeMainWindow();
    StartScripts();
    // Full screen picks Xvfb's one display mode, of the desktop's depth as start-up reads it.
    EXPECT_FALSE(GetDisplayModes(0).empty());
    g_changeDisplayMode = 1;
    g_displayBits = QueryHostInfo().desktop.bitsPerPixel;
    ASSERT_EQ(Load("    window 1, title=\"TavrenSub\", gamewidth=200, gameheight=150, x=50, y=60\n"
                   "    wait 1\n    windowhide 1\n    wait 1\n    window 1, shown=0\n"
                   "    window 1, shown=1, title=\"TavrenSub2\"\n"
                   "    wait 1\n    window 0, fullscreen=1\n    wait 1\n    window 0, fullscreen=0"),
              "");
    const auto find = [](const char* name, bool visible) {
        std::string id;
        std::vector<std::string> argv = {"xdotool", "search"};
        if (visible) argv.push_back("--onlyvisible");
        argv.insert(argv.end(), {"--name", name});
        return RunProgram(argv, &id) == 0 ? id.substr(0, id.find('\n')) : std::string();
    };
    // The X server takes the requests in its own time: asked again, with the messages taken, until
    // a bound against a hang (not a measure).
    const auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < STATE_WAIT_SECONDS * 100; ++i) {
            DrainMessages();
            if (done()) return true;
            SleepMs(10);
        }
        return false;
    };
    std::string id;
    ASSERT_TRUE(eventually([&] { return !(id = find("^TavrenSub$", true)).empty(); }));
    std::string geometry;
    ASSERT_EQ(RunProgram({"xdotool", "getwindowgeometry", "--shell", id}, &geometry), 0);
    EXPECT_NE(geometry.find("WIDTH=200\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("HEIGHT=150\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("X=50\n"), std::string::npos) << geometry;
    EXPECT_NE(geometry.find("Y=60\n"), std::string::npos) << geometry;
    // Hidden by #89 (the window is still there), shown again with a new title.
    EXPECT_EQ(PassReport(), "");
    EXPECT_TRUE(eventually([&] { return find("^TavrenSub$", true).empty(); }));
    EXPECT_FALSE(find("^TavrenSub$", false).empty());
    EXPECT_EQ(PassReport(), "");
    EXPECT_TRUE(eventually([&] { return !find("^TavrenSub2$", true).empty(); }));

    // Window 0 full screen in the display mode (the desktop's own, the only one Xvfb has), covering
    // the screen as the X server has it, and back in its window; no failure box.
    ClearMessageBoxRecords();
    const auto serverRect = [&] {
        PlatformRect r{};
        GetSdlServerClientRect(*FindPlatformWindow(main->hwnd), &r);
        return r;
    };
    const PlatformRect windowed = serverRect();
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
    PlatformRect r = serverRect();
    EXPECT_TRUE(r.left == 0 && r.top == 0 && r.right == 1024 && r.bottom == 768)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(g_clientSize[0], 1024);
    EXPECT_EQ(g_clientSize[1], 768);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_fullScreen, 0);
    r = serverRect();
    EXPECT_TRUE(r.left == windowed.left && r.top == windowed.top && r.right == windowed.right && r.bottom == windowed.bottom)
        << r.left << "," << r.top << "," << r.right << "," << r.bottom;
    EXPECT_EQ(g_clientSize[0], 640);
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    LeaveSdlOnXvfb();
}

// On real X windows: the shape reaches the X server through the shape extension, and a press on
// the drag layer moves the window with the cursor until the button is up (xdotool's fake input).
TEST_F(WindowCommandTest, TheShapeAndTheDragReachTheRealWindow) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    MakeMainWindow();
    StartScripts();
    // Lit in its left 200 columns and its top 100 rows.
    ASSERT_TRUE(WritePngPicture("half.png", Picture(640, 480, [](int x, int y) { return x < 200 && y < 100; })));
    ASSERT_EQ(Load("    layer \"half\", file=\"half.png\", key=1\n    window 0, title=\"TavrenShape\", shape=\"half\", "
                   "drag=\"half\", x=40, y=30"),
              "");
    SDL_Window* window = SdlWindowOf(main->hwnd);
    std::string id;
    ASSERT_EQ(RunProgram({"xdotool", "search", "--name", "^TavrenShape$"}, &id), 0);
    id = id.substr(0, id.find('\n'));
    std::string shape;
    ASSERT_EQ(RunProgram({"xwininfo", "-shape", "-id", id}, &shape), 0);
    EXPECT_NE(shape.find("Window shape extents:  200x100+0+0"), std::string::npos) << shape;

    int x0 = 0, y0 = 0;
    SDL_GetWindowPosition(window, &x0, &y0);
    ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--window", id, "50", "50", "mousedown", "1"}), 0);
    // The press is taken, the next frame hits the layer and starts the drag; then the cursor moves.
    ASSERT_TRUE(RunFramesUntil([] { return g_lastMouseButton == 1; }));
    for (int i = 0; i < 3; ++i) Pass();
    ASSERT_EQ(RunProgram({"xdotool", "mousemove_relative", "--", "30", "20"}), 0);
    int x = 0, y = 0;
    EXPECT_TRUE(RunFramesUntil([&] {
        SDL_GetWindowPosition(window, &x, &y);
        return x == x0 + 30 && y == y0 + 20;
    })) << x << "," << y;
    // Once the button is up the window stays where it is.
    ASSERT_EQ(RunProgram({"xdotool", "mouseup", "1", "mousemove_relative", "--", "40", "0"}), 0);
    for (int i = 0; i < 5; ++i) Pass();
    SDL_GetWindowPosition(window, &x, &y);
    EXPECT_EQ(x, x0 + 30);
    LeaveSdlOnXvfb();
}

}  // namespace
