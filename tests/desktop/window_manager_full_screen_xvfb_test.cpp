// The window manager's own routes into full screen (wmctrl's request, openbox's full-screen key) as
// the player sees them: screenshots of the whole screen taken back to back from the request until
// the window has settled, each checked for a picture of ours that is not the game's fitted one.
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/engine.h"
#include "desktop/display_modes.h"
#include "desktop/quadrant_game_on_x.h"
#include "platform/backend.h"
#include "support/xvfb.h"

namespace {

constexpr int SCREEN_WIDTH = 1280, SCREEN_HEIGHT = 1024;
constexpr int GAME_WIDTH = 640, GAME_HEIGHT = 480;  // fitted: 1280 x 960 between bands of 32 rows
constexpr int ENTRIES = 10;
constexpr Colour WHITE{255, 255, 255};

enum class Route { WMCTRL, KEY };

struct RouteCase {
    const char* name;
    bool resizable;
    Route route;
};

class WindowManagerFullScreenXvfbTest : public EngineTest,
                                        protected QuadrantGameOnX,
                                        public testing::WithParamInterface<RouteCase> {
protected:
    WindowManagerFullScreenXvfbTest() : QuadrantGameOnX(GAME_WIDTH, GAME_HEIGHT), m_server(SCREEN_WIDTH, SCREEN_HEIGHT) {}

    void SetUp() override {
        EngineTest::SetUp();
        if (!StartSdlOnXvfb(&m_server)) GTEST_SKIP() << "Xvfb cannot start here";
        m_started = true;
        // openbox with its full-screen action on a key, as a desktop binds it.
        const std::string config = (m_dir / "rc.xml").string();
        std::ofstream(config) << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
                                 "<openbox_config xmlns=\"http://openbox.org/3.4/rc\">\n"
                                 "  <keyboard><keybind key=\"F11\"><action name=\"ToggleFullscreen\"/></keybind></keyboard>\n"
                                 "</openbox_config>\n";
        ASSERT_TRUE(m_server.StartWindowManager(config)) << "openbox cannot start";
        ASSERT_EQ(Open(GetParam().resizable), "");
    }

    void TearDown() override {
        if (m_started) LeaveSdlOnXvfb();
        EngineTest::TearDown();
    }

    int Ask() {
        if (GetParam().route == Route::WMCTRL) return AskWindowManager(id, "add");
        RunProgram({"xdotool", "windowactivate", "--sync", id});
        return RunProgram({"xdotool", "key", "F11"});
    }

    XvfbServer m_server;
    bool m_started = false;
};

// What a screenshot taken on the way into full screen shows in the top band's first rows, where the
// fitted picture has only black. The screen shows the desktop with the window at its place (its
// picture 1:1, below its frame's title), a step of the window manager's own frame (the window in
// its frame at a passing place), or the game's picture fitted over the monitor between black
// bands, in whole or, the window still smaller, in part. Two pictures of the game are wrong there:
// - stretched over the whole monitor (across the band's whole width): the engine drew the picture
//   at a size that is not the fitted one, whenever it ran;
// - at the window's size in the monitor's corner (the band only as wide as the game): the window's
//   pixels as they were, which the X server shows moved with the window manager's frame until the
//   engine has answered the window manager's state. How long that takes is a figure of the machine
//   (a busy or sanitized one leaves a screenshot the time to catch it), so it is counted, not failed.
enum class OnTheWay { FINE, UNSCALED, STRETCHED };

OnTheWay SeenOnTheWay(const GoldenPicture& shot) {
    const FrameSize fitted = DisplaySizeFor(1, false, GAME_WIDTH, GAME_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH,
                                            SCREEN_HEIGHT);
    const int band = (SCREEN_HEIGHT - fitted.height) / 2;
    int inBand = 0, beyondTheGame = 0;
    for (int y = 0; y < band / 2; ++y) {
        for (int x = 0; x < SCREEN_WIDTH; ++x) {
            const Colour c = PixelAt(shot, x, y);
            const bool game = c == TOP_LEFT || c == TOP_RIGHT;
            inBand += game;
            // Past the window's own width and its frame's border.
            beyondTheGame += game && x >= GAME_WIDTH + 16;
        }
    }
    if (beyondTheGame > SCREEN_WIDTH / 2) return OnTheWay::STRETCHED;
    return inBand > SCREEN_WIDTH / 2 ? OnTheWay::UNSCALED : OnTheWay::FINE;
}

// Whether a screenshot shows white runs as long as a game's row: the window manager's frame
// behind a window smaller than the monitor (the server's own background is a pattern of single
// pixels).
bool ShowsTheFramesWhite(const GoldenPicture& shot) {
    int rows = 0;
    for (int y = 0; y < shot.height; y += 8) {
        int run = 0;
        for (int x = 0; x < shot.width && run < 64; ++x) run = PixelAt(shot, x, y) == WHITE ? run + 1 : 0;
        rows += run >= 64;
    }
    return rows > 4;
}

// Through ten entries by the route, no screenshot from the request until the window has settled at
// the monitor's size shows the game's picture stretched over the monitor, and the last one shows
// the fitted picture; the screenshots of the window's old pixels are counted.
TEST_P(WindowManagerFullScreenXvfbTest, EachEntryShowsOnlyTheFittedPictureAtTheNewSize) {
    const std::string root = RootWindowId();
    ASSERT_FALSE(root.empty());
    const FrameSize fitted = DisplaySizeFor(1, false, GAME_WIDTH, GAME_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH,
                                            SCREEN_HEIGHT);
    const XGeometry full{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT};
    int wrongEntries = 0, wrongShots = 0, shots = 0, white = 0, unscaled = 0;
    std::string first;
    for (int entry = 1; entry <= ENTRIES; ++entry) {
        SCOPED_TRACE("entry " + std::to_string(entry));
        std::atomic<bool> stop{false};
        std::vector<GoldenPicture> taken;
        std::thread camera([&] {
            for (int i = 0; !stop; ++i) {
                taken.push_back(TakeWindowPicture(root, (m_dir / ("shot" + std::to_string(i % 2) + ".xwd")).string()));
            }
        });
        const int asked = Ask();
        // The game draws a frame each pass, as one that animates does, until it has followed the
        // window manager and the window has settled (the bound only keeps a hang from holding the
        // test).
        const bool followed = RunFramesUntil(
            [&] {
                MarkChanged();
                return g_fullScreen == 1 && GeometryOf(id) == full;
            },
            120);
        Settle();
        MarkChanged();
        RunFrame();
        stop = true;
        camera.join();
        ASSERT_EQ(asked, 0);
        ASSERT_TRUE(followed) << "the game never followed the window manager into full screen";
        taken.push_back(TakeWindowPicture(root, (m_dir / "settled.xwd").string()));
        EXPECT_EQ(DiffFromFittedFrame(taken.back(), SCREEN_WIDTH, SCREEN_HEIGHT, fitted.width, fitted.height, 1), "");
        ASSERT_EQ(taken.back().width, SCREEN_WIDTH);
        ASSERT_EQ(taken.back().height, SCREEN_HEIGHT);
        int wrongHere = 0;
        for (size_t i = 0; i < taken.size(); ++i) {
            white += ShowsTheFramesWhite(taken[i]);
            const OnTheWay seen = SeenOnTheWay(taken[i]);
            unscaled += seen == OnTheWay::UNSCALED;
            if (seen != OnTheWay::STRETCHED) continue;
            if (first.empty()) {
                first = "entry " + std::to_string(entry) + ", screenshot " + std::to_string(i + 1);
                WritePngPicture((m_dir / "wrong_on_the_way.png").string(), taken[i]);
            }
            ++wrongHere;
        }
        shots += static_cast<int>(taken.size());
        wrongShots += wrongHere;
        wrongEntries += wrongHere > 0;
        // Back by the game's switch, for the next entry.
        ASSERT_EQ(SetFullScreen(0), 1);
        RunFrame();
        Settle();
    }
    EXPECT_EQ(wrongEntries, 0) << wrongShots << " of " << shots
                               << " screenshots show the game's picture stretched over the monitor, first in " << first
                               << " (wrong_on_the_way.png)";
    // The window manager's own steps, shown as they are taken without a compositing manager, and the
    // window's old pixels shown until the engine answered.
    std::printf("%d of %d screenshots show the window manager's frame in white, %d the window's picture unscaled\n",
                white, shots, unscaled);
}

const RouteCase ROUTE_CASES[] = {
    {"FixedSizeByWmctrl", false, Route::WMCTRL},
    {"FixedSizeByKey", false, Route::KEY},
    {"SizableByWmctrl", true, Route::WMCTRL},
    {"SizableByKey", true, Route::KEY},
};
INSTANTIATE_TEST_SUITE_P(Routes, WindowManagerFullScreenXvfbTest, testing::ValuesIn(ROUTE_CASES),
                         [](const testing::TestParamInfo<RouteCase>& info) { return std::string(info.param.name); });

}  // namespace
