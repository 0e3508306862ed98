// The window commands #88, #89 and #90, run by scripts compiled with qzasm through the real frame
// on the headless platform.
#include <cstring>
#include <functional>
#include <string>

#include "core/engine.h"
#include "core/errors.h"
#include "core/format.h"
#include "core/tree.h"
#include "desktop/window_commands.h"
#include "desktop/window_fixture.h"
#include "layers/layer.h"
#include "script/compiled_data.h"
#include "script/variables.h"
#include "platform/backend.h"
#include "platform/sdl_backend.h"
#include "support/script_fixture.h"
#include "support/xvfb.h"

namespace {

constexpr uint32_t N = 1000;  // the script's "n"
constexpr uint32_t S = 1001;  // the script's "s"

class WindowCommandTest : public ScriptWindowTest {
protected:
    // A fresh engine running `lines` for one pass; the end of the report it made ("" for none).
    // Each further Pass() runs the script on after its next "wait 1".
    std::string Run(const std::string& lines, const std::function<void()>& prepare = [] {}) {
        ResetEngineForTest();
        MakeMainWindow();
        prepare();
        StartScripts();
        return Load(lines, "global int n = -7\nglobal str s = \"x\"\n");
    }
    // The text `code` reports with these arguments.
    template <class... Args>
    static std::string Expected(int code, Args... args) {
        char text[1024];
        FormatText(text, sizeof text, LookUpErrorText(code), args...);
        return text;
    }
};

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
    // A menu bar path is kept, normalised; there is no menu to build from it.
    EXPECT_EQ(PassReport(), "");
    EXPECT_STREQ(main->menuBarPath, "M0/bar");
    EXPECT_EQ(PassReport(), "");
    EXPECT_STREQ(main->menuBarPath, "");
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
    // Xvfb cannot switch display modes: full screen keeps the desktop's.
    EXPECT_FALSE(GetDisplayModes(0).empty());
    g_changeDisplayMode = 0;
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
    // The X server takes the requests in its own time: asked again, with the messages taken, for up
    // to two seconds (a bound against a hang, not a measure).
    const auto eventually = [](const std::function<bool()>& done) {
        for (int i = 0; i < 200; ++i) {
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

    // Window 0 full screen at the desktop's mode, and back in its window. (Without a window
    // manager the X window keeps its size: SDL asks the manager for full screen.)
    const auto sdlFullScreen = [&] {
        return (SDL_GetWindowFlags(SdlWindowOf(main->hwnd)) & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP;
    };
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_fullScreen, 1);
    EXPECT_TRUE(IsPlatformWindowFullScreen(main->hwnd));
    EXPECT_TRUE(sdlFullScreen());
    EXPECT_EQ(g_clientSize[0], 1024);
    EXPECT_EQ(g_clientSize[1], 768);
    EXPECT_EQ(PassReport(), "");
    EXPECT_EQ(g_fullScreen, 0);
    EXPECT_FALSE(sdlFullScreen());
    EXPECT_EQ(g_clientSize[0], 640);
    LeaveSdlOnXvfb();
}

}  // namespace
