// Window 0 on a real X desktop (Xvfb with openbox, the sdl backend): trips to full screen and back,
// the window manager's own full screen, resizes the window manager is asked for, and maximising,
// checked against what the X server itself reports of the window and what the window shows.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "compose/workers.h"
#include "core/engine.h"
#include "desktop/display_modes.h"
#include "desktop/quadrant_game_on_x.h"
#include "platform/backend.h"
#include "platform/sdl/backend.h"
#include "support/tavren_process.h"
#include "support/xvfb.h"

namespace {

constexpr int GAME_WIDTH = 320, GAME_HEIGHT = 240;
constexpr int SCREEN_WIDTH = 1024, SCREEN_HEIGHT = 768;  // XvfbServer's screen

// The desktop a test runs on: the screen's size, and whether a window manager runs.
struct Desktop {
    int width = SCREEN_WIDTH, height = SCREEN_HEIGHT;
    bool windowManager = true;
};

class WindowSizingXvfbTest : public EngineTest, protected QuadrantGameOnX {
protected:
    explicit WindowSizingXvfbTest(int width = GAME_WIDTH, int height = GAME_HEIGHT, bool resizable = true,
                                  Desktop desktop = {})
        : QuadrantGameOnX(width, height), resizable(resizable), screen(desktop), m_server(desktop.width, desktop.height) {}

    void SetUp() override {
        EngineTest::SetUp();
        if (!StartSdlOnXvfb(&m_server)) GTEST_SKIP() << "Xvfb cannot start here";
        m_started = true;
        if (screen.windowManager) {
            ASSERT_TRUE(m_server.StartWindowManager()) << "openbox cannot start";
        }
        // A desktop with panels: the work area the window manager would give for them.
        if (!workArea.empty()) {
            ASSERT_EQ(RunProgram({"xprop", "-root", "-f", "_NET_WORKAREA", "32c", "-set", "_NET_WORKAREA", workArea}), 0);
        }
        ASSERT_EQ(Open(resizable), "");
    }

    void TearDown() override {
        if (m_started) LeaveSdlOnXvfb();
        EngineTest::TearDown();
    }

    // One pass of the main loop, then the picture the window shows.
    GoldenPicture FirstFrame(const std::string& name) { return FrameOnScreen((m_dir / (name + ".xwd")).string()); }

    // Trips into full screen and out by the game's switch and the window manager's (below).
    void CheckFullScreenTrips();
    // Maximising and restoring by the engine's command and the window manager's (below).
    void CheckMaximising();

    // A drag of a frame edge with the mouse.
    struct EdgeDrag {
        const char* what;
        int x, y;    // where the drag starts: a pixel of the frame's side, on the screen
        int dx, dy;  // the cursor's way
    };
    // Puts the window back at the game's size at `start`, then presses the button where `drag`
    // starts.
    void PressOnEdge(const XGeometry& start, const EdgeDrag& drag) {
        ASSERT_EQ(RunProgram({"xdotool", "windowsize", id, std::to_string(GAME_WIDTH), std::to_string(GAME_HEIGHT)}), 0);
        ASSERT_EQ(RunProgram({"xdotool", "windowmove", "--sync", id, std::to_string(start.x - 1), std::to_string(start.y - 20)}), 0);
        ASSERT_EQ(Settle(), start);
        MarkChanged();
        FirstFrame("before");
        ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(drag.x), std::to_string(drag.y)}), 0);
        ASSERT_EQ(RunProgram({"xdotool", "mousedown", "1"}), 0);
    }

    const bool resizable;
    const Desktop screen;
    std::string workArea;  // "left, top, width, height" set before the window is made; none: openbox's
    XvfbServer m_server;
    bool m_started = false;
};

TEST_F(WindowSizingXvfbTest, FullScreenAndBackKeepThePlaceAndShowTheNextFrameAtEachSize) {
    const XGeometry windowed = GeometryOf(id);
    ASSERT_EQ(windowed.width, GAME_WIDTH);
    ASSERT_EQ(windowed.height, GAME_HEIGHT);
    for (int trip = 1; trip <= 10; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        ASSERT_EQ(SetFullScreen(1), 1);
        MarkChanged();
        GoldenPicture shot = FirstFrame("full" + std::to_string(trip));
        EXPECT_EQ(DiffFromFittedFrame(shot, SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT), "");
        EXPECT_EQ(GeometryOf(id), (XGeometry{0, 0, SCREEN_WIDTH, SCREEN_HEIGHT}));

        ASSERT_EQ(SetFullScreen(0), 1);
        MarkChanged();
        shot = FirstFrame("windowed" + std::to_string(trip));
        EXPECT_EQ(DiffFromFittedFrame(shot, GAME_WIDTH, GAME_HEIGHT, GAME_WIDTH, GAME_HEIGHT), "");
        EXPECT_EQ(GeometryOf(id), windowed);
        EXPECT_EQ(Settle(), windowed);
    }
}

}  // namespace

namespace {

// Another program asks the window manager for a new client size: the window keeps the game's
// aspect ratio, which the window manager is asked to keep (openbox fits a program's request by its
// width), and the picture is the frame scaled to the new size.
TEST_F(WindowSizingXvfbTest, AResizeRequestKeepsTheAspectRatioAndScalesThePicture) {
    const XGeometry start = GeometryOf(id);
    struct Case {
        const char* what;
        int width, height;        // asked for
        int endWidth, endHeight;  // the size it ends at
    };
    const Case cases[] = {
        {"wider: taller", 480, 240, 480, 360},
        {"taller: the width holds", 320, 300, 320, 240},
        {"wider than the ratio: taller", 640, 300, 640, 480},
        {"taller than the ratio: the width holds", 400, 450, 400, 300},
        {"narrower: shorter", 400, 240, 400, 300},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from the game size.
        ASSERT_EQ(RunProgram({"xdotool", "windowsize", id, std::to_string(GAME_WIDTH), std::to_string(GAME_HEIGHT)}), 0);
        Settle();
        ASSERT_EQ(RunProgram({"xdotool", "windowsize", id, std::to_string(c.width), std::to_string(c.height)}), 0);
        const XGeometry end = Settle();
        EXPECT_EQ(end.width, c.endWidth);
        EXPECT_EQ(end.height, c.endHeight);
        EXPECT_EQ(end.x, start.x);
        EXPECT_NEAR(end.y, start.y, 1);  // the window manager keeps a window that grew on the screen
        EXPECT_EQ(g_clientSize[0], c.endWidth);
        EXPECT_EQ(g_clientSize[1], c.endHeight);
        MarkChanged();
        const GoldenPicture shot = FirstFrame("resized");
        EXPECT_EQ(DiffFromFittedFrame(shot, c.endWidth, c.endHeight, c.endWidth, c.endHeight), "");
    }
}

}  // namespace

namespace {

// The user drags a frame edge with the mouse: the window manager sizes the window from the
// cursor's way all along the drag, and the window ends at the game's aspect ratio all the same.
TEST_F(WindowSizingXvfbTest, DraggingAFrameEdgeEndsAtTheAspectRatio) {
    const XGeometry start = GeometryOf(id);
    struct Case {
        EdgeDrag drag;
        XGeometry end;
    };
    const int right = start.x + start.width, bottom = start.y + start.height + 2, middle = start.y + start.height / 2;
    const Case cases[] = {
        // 470 × 352.5: the window manager, which keeps the ratio, rounds it down.
        {{"the right edge 150 px out", right, middle, 150, 0}, {start.x, start.y, 470, 352}},
        {{"the bottom edge 60 px down", start.x + start.width / 2, bottom, 0, 60}, {start.x, start.y, 400, 300}},
        {{"the left edge 80 px out", start.x - 1, middle, -80, 0}, {start.x - 80, start.y, 400, 300}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drag.what);
        ASSERT_NO_FATAL_FAILURE(PressOnEdge(start, c.drag));
        const EdgeDrag& d = c.drag;
        for (int step = 1; step <= 10; ++step) {
            RunProgram({"xdotool", "mousemove", std::to_string(d.x + d.dx * step / 10), std::to_string(d.y + d.dy * step / 10)});
            DrainMessages();
            PollInput();
        }
        RunProgram({"xdotool", "mouseup", "1"});
        EXPECT_EQ(Settle(), c.end);
        MarkChanged();
        EXPECT_EQ(DiffFromFittedFrame(FirstFrame("dragged"), c.end.width, c.end.height, c.end.width, c.end.height), "");
    }
}

}  // namespace

namespace {

// A game of 16:9 on the 4:3 screen: the largest window of its aspect ratio is narrower than the
// work area is tall, which a maximised window must not stop at.
class WideGameXvfbTest : public WindowSizingXvfbTest {
protected:
    WideGameXvfbTest() : WindowSizingXvfbTest(320, 180) {}
};

// A rectangle of numbers an X property holds, e.g. "_NET_WORKAREA(CARDINAL) = 0, 0, 1024, 768".
std::vector<int> PropertyNumbers(const std::vector<std::string>& xprop) {
    std::string text;
    std::vector<int> numbers;
    if (RunProgram(xprop, &text) != 0 || text.find('=') == std::string::npos) return numbers;
    std::istringstream in(text.substr(text.find('=') + 1));
    for (std::string item; std::getline(in, item, ',');) numbers.push_back(std::atoi(item.c_str()));
    return numbers;
}

// Maximised, by the engine's command (the system command, as #88 sends it) or by the window
// manager's own, window 0 fills the work area (less the frame the window manager keeps) with the
// picture fitted inside and black bands; restored, it is back at its place and size.
void WindowSizingXvfbTest::CheckMaximising() {
    const XGeometry windowed = GeometryOf(id);
    const std::vector<int> area = PropertyNumbers({"xprop", "-root", "_NET_WORKAREA"});
    ASSERT_GE(area.size(), 4u);
    const std::vector<std::vector<std::string>> maximisers = {
        {"the system command"},
        {"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"},
    };
    for (const std::vector<std::string>& maximise : maximisers) {
        SCOPED_TRACE(maximise[0]);
        if (maximise.size() == 1) {
            PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        } else {
            ASSERT_EQ(RunProgram(maximise), 0);
        }
        const XGeometry maximised = Settle();
        const std::vector<int> frame = PropertyNumbers({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
        ASSERT_EQ(frame.size(), 4u);  // left, right, top, bottom
        const XGeometry expected{area[0] + frame[0], area[1] + frame[2], area[2] - frame[0] - frame[1],
                                 area[3] - frame[2] - frame[3]};
        EXPECT_EQ(maximised, expected);
        EXPECT_EQ(g_maximized, 1);
        EXPECT_EQ(g_clientSize[0], expected.width);
        EXPECT_EQ(g_clientSize[1], expected.height);
        // The frame fitted, centred between bands, whatever the scale mode.
        const FrameSize fitted = DisplaySizeFor(0, true, gameWidth, gameHeight, expected.width, expected.height,
                                                screen.width, screen.height);
        EXPECT_EQ(g_displaySize[0], fitted.width);
        EXPECT_EQ(g_displaySize[1], fitted.height);
        MarkChanged();
        EXPECT_EQ(DiffFromFittedFrame(FirstFrame("maximised"), expected.width, expected.height, fitted.width,
                                      fitted.height, 4),
                  "");

        PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_RESTORE, 0);
        EXPECT_EQ(Settle(), windowed);
        EXPECT_EQ(g_maximized, 0);
        EXPECT_EQ(g_clientSize[0], gameWidth);
        MarkChanged();
        EXPECT_EQ(DiffFromFittedFrame(FirstFrame("restored"), gameWidth, gameHeight, gameWidth, gameHeight), "");
    }
    // A game that handles maximising itself only hears of the window manager's: the window stays.
    main->systemMaximize = 0;
    ASSERT_EQ(RunProgram(maximisers[1]), 0);
    EXPECT_EQ(Settle(), windowed);
    EXPECT_EQ(g_maximizeRequest, 1);
    EXPECT_EQ(g_maximized, 0);
}

TEST_F(WideGameXvfbTest, AMaximisedWindowFillsTheWorkAreaAndRestoresItsPlace) {
    CheckMaximising();
}

}  // namespace

namespace {

// A maximised window goes full screen and comes back restored: at its size from before it was
// maximised, centred in the work area, each trip alike, maximised by the engine's command or by
// the window manager's own.
TEST_F(WideGameXvfbTest, AMaximisedWindowComesBackFromFullScreenRestoredAndCentred) {
    const XGeometry windowed = GeometryOf(id);
    for (int trip = 1; trip <= 4; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        if (trip % 2) {
            PostWindowMessage(main->hwnd, WM_SYSCOMMAND, SC_MAXIMIZE, 0);
        } else {
            ASSERT_EQ(RunProgram({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"}), 0);
        }
        Settle();
        ASSERT_EQ(g_maximized, 1);
        ASSERT_EQ(SetFullScreen(1), 1);
        MarkChanged();
        // 16:9 fitted into the 4:3 screen: the full width, 576 rows between bands.
        EXPECT_EQ(DiffFromFittedFrame(FirstFrame("full"), SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, 576), "");
        ASSERT_EQ(SetFullScreen(0), 1);
        MarkChanged();
        EXPECT_EQ(DiffFromFittedFrame(FirstFrame("back"), gameWidth, gameHeight, gameWidth, gameHeight), "");
        EXPECT_EQ(Settle(), windowed);
        EXPECT_EQ(g_maximized, 0);
        EXPECT_FALSE(IsPlatformWindowMaximized(main->hwnd));
        EXPECT_EQ(g_clientSize[0], gameWidth);
        EXPECT_EQ(g_displaySize[1], gameHeight);
    }
}

}  // namespace

namespace {

// A game window of a fixed size, as most games keep it: the window manager still offers its own
// full screen for it (openbox lists _NET_WM_ACTION_FULLSCREEN), which a desktop's full-screen key
// asks for.
class FixedSizeGameXvfbTest : public WindowSizingXvfbTest {
protected:
    FixedSizeGameXvfbTest() : WindowSizingXvfbTest(GAME_WIDTH, GAME_HEIGHT, false) {}
};

// Trips into full screen and out, each way by the game's switch (with the desktop's display mode
// kept or a mode chosen, as the settings say) or by the window manager's own: whichever asks,
// window 0 goes through the game's switch, covers the screen and shows the frame fitted over it,
// and is full screen for scripts; out of it, it is back at its place and size showing the frame,
// and neither side switches again by itself. (How long a switch holds the game is a figure of the
// machine's speed, measured by bench/bench_desktop_xvfb.cpp; a switch that waits out its whole
// settle time with the window already in place is caught by the backend's count of such waits.)
void WindowSizingXvfbTest::CheckFullScreenTrips() {
    g_sdlPlacedWaitsRunOut = 0;
    const XGeometry windowed = GeometryOf(id);
    const XGeometry full{0, 0, screen.width, screen.height};
    const FrameSize fitted = DisplaySizeFor(1, false, gameWidth, gameHeight, screen.width, screen.height, screen.width,
                                            screen.height);
    struct Trip {
        const char* what;
        bool windowManagerIn, windowManagerOut;
        uint8_t changeDisplayMode;
    };
    const Trip trips[] = {
        {"the window manager in and out", true, true, 0},
        {"the game in, the window manager out", false, true, 0},
        {"the window manager in, the game out", true, false, 0},
        {"the game in and out, the desktop's mode kept", false, false, 0},
        {"the game in and out, a display mode chosen", false, false, 1},
        {"the window manager in and out again", true, true, 0},
    };
    for (const Trip& trip : trips) {
        if (!screen.windowManager && (trip.windowManagerIn || trip.windowManagerOut)) continue;
        SCOPED_TRACE(trip.what);
        g_changeDisplayMode = trip.changeDisplayMode;
        for (const bool into : {true, false}) {
            SCOPED_TRACE(into ? "into full screen" : "out of full screen");
            const uint8_t wanted = into ? 1 : 0;
            if (into ? trip.windowManagerIn : trip.windowManagerOut) {
                ASSERT_EQ(AskWindowManager(id, into ? "add" : "remove"), 0);
                ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == wanted; }));
            } else {
                ASSERT_EQ(SetFullScreen(wanted), 1);
                RunFrame();
            }
            // No wait of the switch held the game its whole settle time with the window in place.
            EXPECT_EQ(g_sdlPlacedWaitsRunOut.exchange(0), 0) << "waits that ran out with the window in place";
            const XGeometry place = into ? full : windowed;
            EXPECT_EQ(GeometryOf(id), place) << "just after the switch";
            EXPECT_EQ(Settle(), place);
            EXPECT_FALSE(RunFramesUntil([&] { return g_fullScreen != wanted; }, 1)) << "switched back by itself";
            EXPECT_EQ(InWindowManagersFullScreen(id), into && screen.windowManager);
            EXPECT_EQ(g_clientSize[0], place.width);
            EXPECT_EQ(g_clientSize[1], place.height);
            MarkChanged();
            EXPECT_EQ(DiffFromFittedFrame(FirstFrame(into ? "full" : "back"), place.width, place.height,
                                          into ? fitted.width : place.width, into ? fitted.height : place.height, 1),
                      "");
        }
    }
}

TEST_F(FixedSizeGameXvfbTest, TheWindowManagersFullScreenGoesThroughTheGamesSwitch) {
    CheckFullScreenTrips();
}

// A window of a fixed size has a maximise box: the window manager offers maximising (its button)
// though not sizing by the frame, and maximised the window fills the work area, the frame fitted.
TEST_F(FixedSizeGameXvfbTest, AMaximisedWindowFillsTheWorkAreaAndRestoresItsPlace) {
    std::string actions;
    ASSERT_EQ(RunProgram({"xprop", "-id", id, "_NET_WM_ALLOWED_ACTIONS"}, &actions), 0);
    EXPECT_NE(actions.find("_NET_WM_ACTION_MAXIMIZE_HORZ"), std::string::npos) << actions;
    // A drag of the frame's corner leaves the window at its size.
    const XGeometry windowed = GeometryOf(id);
    ASSERT_EQ(RunProgram({"xdotool", "windowsize", id, "480", "400"}), 0);
    EXPECT_EQ(Settle(), windowed);
    CheckMaximising();
}

// A window the user may size alike: the window manager's full screen is no drag of an edge.
TEST_F(WindowSizingXvfbTest, TheWindowManagersFullScreenOfASizableWindowGoesThroughTheGamesSwitch) {
    CheckFullScreenTrips();
}

// Where the game refuses full screen (a movie plays through the stream player), the window
// manager's full screen is taken back: the window shows at its place and size as before.
TEST_F(FixedSizeGameXvfbTest, AFullScreenTheGameRefusesIsTakenBack) {
    const XGeometry windowed = GeometryOf(id);
    g_moviePlaysThroughStreamPlayer = [] { return true; };
    ASSERT_EQ(AskWindowManager(id, "add"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return !InWindowManagersFullScreen(id) && GeometryOf(id) == windowed; }));
    EXPECT_EQ(Settle(), windowed);
    EXPECT_EQ(g_fullScreen, 0);
    EXPECT_EQ(g_clientSize[0], gameWidth);
    MarkChanged();
    EXPECT_EQ(DiffFromFittedFrame(FirstFrame("refused"), gameWidth, gameHeight, gameWidth, gameHeight), "");
    g_moviePlaysThroughStreamPlayer = nullptr;
}

// An extra window has no full screen of its own: the window manager's is taken back, and window 0
// stays as it is.
TEST_F(FixedSizeGameXvfbTest, AnExtraWindowIsTakenBackOutOfTheWindowManagersFullScreen) {
    WindowObject* extra = g_windows[1];
    extra->gameWidth = 200;
    extra->gameHeight = 150;
    SetupWindowObject(extra, "TavrenExtra");
    g_windowState[1] = 1;
    ASSERT_EQ(CreateEngineWindow(extra, extra->title), 1);
    ShowPlatformWindow(extra->hwnd, ShowCommand::SHOW);
    std::string extraId;
    ASSERT_EQ(RunProgram({"timeout", std::to_string(STATE_WAIT_SECONDS), "xdotool", "search", "--sync", "--onlyvisible", "--name", "^TavrenExtra$"}, &extraId), 0);
    extraId = extraId.substr(0, extraId.find('\n'));
    Settle();
    const XGeometry extraPlace = GeometryOf(extraId), mainPlace = GeometryOf(id);
    ASSERT_EQ(extraPlace.width, 200);

    ASSERT_EQ(AskWindowManager(extraId, "add"), 0);
    ASSERT_TRUE(RunFramesUntil([&] { return !InWindowManagersFullScreen(extraId) && GeometryOf(extraId) == extraPlace; }));
    Settle();
    EXPECT_EQ(GeometryOf(extraId), extraPlace);
    EXPECT_FALSE(InWindowManagersFullScreen(extraId));
    EXPECT_EQ(GeometryOf(id), mainPlace);
    EXPECT_EQ(g_fullScreen, 0);
}

// The window manager's own full screen of a maximised window, in and out: it takes the maximised
// state away as it covers the screen, which is no restore of the player's; the game follows both
// ways with its switch and the window comes back as from the game's own switch, each trip alike.
TEST_F(WideGameXvfbTest, AMaximisedWindowGoesIntoTheWindowManagersFullScreenAndBack) {
    if (!screen.windowManager) GTEST_SKIP() << "no window manager";
    const XGeometry windowed = GeometryOf(id);
    const XGeometry full{0, 0, screen.width, screen.height};
    for (int trip = 1; trip <= 2; ++trip) {
        SCOPED_TRACE("trip " + std::to_string(trip));
        ASSERT_EQ(RunProgram({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"}), 0);
        ASSERT_TRUE(RunFramesUntil([&] { return g_maximized == 1; }));
        Settle();
        ASSERT_EQ(AskWindowManager(id, "add"), 0);
        ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == 1; }));
        EXPECT_EQ(Settle(), full);
        EXPECT_FALSE(RunFramesUntil([&] { return g_fullScreen != 1; }, 1)) << "switched back by itself";
        ASSERT_EQ(AskWindowManager(id, "remove"), 0);
        ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == 0; })) << "the game did not leave full screen";
        EXPECT_EQ(Settle(), windowed);
        EXPECT_FALSE(RunFramesUntil([&] { return g_fullScreen != 0; }, 1)) << "switched back by itself";
        EXPECT_FALSE(InWindowManagersFullScreen(id));
        EXPECT_EQ(g_maximized, 0);
        EXPECT_EQ(g_clientSize[0], gameWidth);
        EXPECT_EQ(g_clientSize[1], gameHeight);
    }
}

// The quit confirmation (the window's close pressed, closeMode 1) holds the frames, whether they
// run on the window thread (below the box) or on the engine thread (waiting for it); the player
// maximises the window under it, by wmctrl or by openbox's own action (a double click on the
// frame's title): before the box is answered the window shows the game's picture fitted to its
// new size, as it does after any change of size, and is no more stretched over it.
struct QuitBoxCase {
    const char* name;
    bool resizable;
    bool byTitle;       // a double click on the title, else wmctrl's request
    bool engineThread;  // the frames on the engine thread
};

class QuitBoxXvfbTest : public WindowSizingXvfbTest, public testing::WithParamInterface<QuitBoxCase> {
protected:
    QuitBoxXvfbTest() : WindowSizingXvfbTest(640, 480, GetParam().resizable, {1280, 1024, true}) {}
};

// What the window shows differs from the game's picture fitted to `client`, described; "" when
// nothing does. The box, its frame with it, covers part of the window: there the picture is
// taken as the fitted one.
std::string DiffUnderTheBox(GoldenPicture shot, const XGeometry& client, const XGeometry& box, int gameWidth,
                            int gameHeight, const Desktop& screen) {
    const FrameSize fitted = DisplaySizeFor(0, true, gameWidth, gameHeight, client.width, client.height, screen.width,
                                            screen.height);
    const int left = (client.width - fitted.width) / 2, top = (client.height - fitted.height) / 2;
    constexpr int FRAME = 32;
    const int bottom = std::min(box.y + box.height - client.y + FRAME, shot.height);
    const int right = std::min(box.x + box.width - client.x + FRAME, shot.width);
    for (int y = std::max(box.y - client.y - FRAME, 0); y < bottom; ++y) {
        for (int x = std::max(box.x - client.x - FRAME, 0); x < right; ++x) {
            const int fx = x - left, fy = y - top;
            const bool inside = fx >= 0 && fy >= 0 && fx < fitted.width && fy < fitted.height;
            const Colour c = inside ? QuadrantAt(fx, fy, fitted.width, fitted.height) : BLACK;
            uint8_t* px = &shot.bgra[4 * (static_cast<size_t>(y) * shot.width + x)];
            px[0] = c.b;
            px[1] = c.g;
            px[2] = c.r;
        }
    }
    return DiffFromFittedFrame(shot, client.width, client.height, fitted.width, fitted.height, 4);
}

TEST_P(QuitBoxXvfbTest, AWindowMaximisedUnderTheBoxShowsThePictureFitted) {
    main->closeMode = 1;
    const XGeometry windowed = GeometryOf(id);
    ASSERT_EQ(RunProgram({"wmctrl", "-i", "-c", id}), 0);
    std::string failure, diff;
    XGeometry maximised;
    std::atomic<bool> played{false};
    // The player: waits for the box, maximises the game's window, looks until the window shows the
    // picture fitted (a window left stretched stays so until the answer, so the look may be long),
    // and answers No. Each wait ends as soon as what it waits for is there; its bound only keeps a
    // hang from holding the test.
    std::thread player([&] {
        struct Done {
            std::atomic<bool>& flag;
            ~Done() { flag = true; }
        } done{played};
        // The box: the window manager's other window.
        std::string box;
        PollUntil([&] {
            std::string list;
            RunProgram({"wmctrl", "-l"}, &list);
            std::istringstream lines(list);
            for (std::string line; std::getline(lines, line);) {
                const std::string window = line.substr(0, line.find(' '));
                if (!window.empty() && std::strtoul(window.c_str(), nullptr, 16) != std::strtoul(id.c_str(), nullptr, 0)) box = window;
            }
            return !box.empty();
        });
        if (box.empty()) {
            failure = "the box never showed";
            g_quitRequested = true;  // ends a box that has not shown
            return;
        }
        if (GetParam().byTitle) {
            RunProgram({"xdotool", "mousemove", std::to_string(windowed.x + windowed.width / 4), std::to_string(windowed.y - 8),
                        "click", "--repeat", "2", "--delay", "50", "1"});
        } else {
            RunProgram({"wmctrl", "-i", "-r", id, "-b", "add,maximized_vert,maximized_horz"});
        }
        // Maximised: the work area less the window's frame. The window manager may take more than
        // one step there (the game's ratio first, which a stretched picture would match too).
        const std::vector<int> area = PropertyNumbers({"xprop", "-root", "_NET_WORKAREA"});
        std::vector<int> frame;
        const bool sized = area.size() >= 4 && PollUntil([&] {
            frame = PropertyNumbers({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});
            const XGeometry now = GeometryOf(id);
            return frame.size() == 4 && now.width == area[2] - frame[0] - frame[1] &&
                   now.height == area[3] - frame[2] - frame[3];
        });
        if (!sized) failure = "the window was never maximised";
        const XGeometry boxPlace = GeometryOf(box);
        PollUntil([&] {
            maximised = GeometryOf(id);
            diff = DiffUnderTheBox(TakeWindowPicture(id, (m_dir / "under_the_box.xwd").string()), maximised, boxPlace,
                                   gameWidth, gameHeight, screen);
            return diff.empty() && GeometryOf(id) == maximised;
        }, 60);
        RunProgram({"xdotool", "windowactivate", "--sync", box});
        RunProgram({"xdotool", "key", "n"});
    });
    // The close comes as the system command, whose box holds the window thread until it is
    // answered; frames on the engine thread wait for the box meanwhile.
    bool answered;
    if (GetParam().engineThread) {
        g_engineThreadMode = 1;
        std::atomic<bool> stop{false}, ended{false};
        std::thread engine([&] {
            while (!stop && RunFrame() == 0) {
            }
            ended = true;
        });
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(300);
        while (!played && std::chrono::steady_clock::now() < end) {
            DrainMessages();
            PollInput();
            IdleMs(1);
        }
        answered = played;
        stop = true;
        // The engine thread's window calls are carried out here until it has ended.
        while (!ended) {
            DrainMessages();
            IdleMs(1);
        }
        engine.join();
        g_engineThreadMode = 0;
    } else {
        answered = RunFramesUntil([&] { return played.load(); }, 300);
    }
    player.join();
    ASSERT_EQ(failure, "");
    ASSERT_TRUE(answered);
    ASSERT_FALSE(g_quitRequested.load()) << "the box was answered Yes";
    EXPECT_GT(maximised.width, 640);
    EXPECT_EQ(diff, "");
}

const QuitBoxCase QUIT_BOX_CASES[] = {
    {"SizableByWmctrl", true, false, false},
    {"FixedSizeByWmctrl", false, false, false},
    {"SizableByTitle", true, true, false},
    {"FixedSizeByTitle", false, true, false},
    {"SizableByWmctrlOnTheEngineThread", true, false, true},
    {"FixedSizeByWmctrlOnTheEngineThread", false, false, true},
    {"SizableByTitleOnTheEngineThread", true, true, true},
    {"FixedSizeByTitleOnTheEngineThread", false, true, true},
};
INSTANTIATE_TEST_SUITE_P(Games, QuitBoxXvfbTest, testing::ValuesIn(QUIT_BOX_CASES),
                         [](const testing::TestParamInfo<QuitBoxCase>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

struct LargeGame {
    int width, height;
    bool resizable;
};

// A game larger than the screen (1024 × 768) on a desktop whose panels leave the work area
// (0, 30)-(1024, 738).
class LargeGameXvfbTest : public WindowSizingXvfbTest, public ::testing::WithParamInterface<LargeGame> {
protected:
    LargeGameXvfbTest() : WindowSizingXvfbTest(GetParam().width, GetParam().height, GetParam().resizable) {
        workArea = "0, 30, 1024, 708";
    }
};

// The whole window, the window manager's frame included, lies on the work area, at the largest
// size of the game's aspect ratio that fits there, centred; the picture is the game's, scaled to
// the client area.
TEST_P(LargeGameXvfbTest, OpensWhollyOnTheWorkAreaAtTheLargestSizeThatFits) {
    const XGeometry client = GeometryOf(id);
    const std::vector<int> frame = PropertyNumbers({"xprop", "-id", id, "_NET_FRAME_EXTENTS"});  // left, right, top, bottom
    ASSERT_EQ(frame.size(), 4u);
    const int areaLeft = 0, areaTop = 30, areaWidth = 1024, areaHeight = 708;
    const XGeometry outer{client.x - frame[0], client.y - frame[2], client.width + frame[0] + frame[1],
                          client.height + frame[2] + frame[3]};
    SCOPED_TRACE(::testing::Message() << "client " << client << ", window " << outer);
    EXPECT_GE(outer.x, areaLeft);
    EXPECT_GE(outer.y, areaTop);
    EXPECT_LE(outer.x + outer.width, areaLeft + areaWidth);
    EXPECT_LE(outer.y + outer.height, areaTop + areaHeight);
    // The largest client area of the ratio: one side as large as the work area leaves it, the other
    // the nearest to the ratio (the window manager, which keeps the ratio, may round it down).
    const int roomWidth = areaWidth - frame[0] - frame[1], roomHeight = areaHeight - frame[2] - frame[3];
    const bool widthLimits = int64_t{roomWidth} * gameHeight <= int64_t{roomHeight} * gameWidth;
    const int width = widthLimits ? roomWidth : (2 * roomHeight * gameWidth + gameHeight) / (2 * gameHeight);
    const int height = widthLimits ? (2 * roomWidth * gameHeight + gameWidth) / (2 * gameWidth) : roomHeight;
    EXPECT_NEAR(client.width, width, widthLimits ? 0 : 1);
    EXPECT_NEAR(client.height, height, widthLimits ? 1 : 0);
    EXPECT_NEAR(outer.x - areaLeft, (areaWidth - outer.width) / 2, 1);
    EXPECT_NEAR(outer.y - areaTop, (areaHeight - outer.height) / 2, 1);
    EXPECT_EQ(g_clientSize[0], client.width);
    EXPECT_EQ(g_displaySize[1], client.height);
    MarkChanged();
    const GoldenPicture shot = FirstFrame("large");
    EXPECT_EQ(DiffFromFittedFrame(shot, client.width, client.height, client.width, client.height), "");
    EXPECT_EQ(CompareWithGolden("large_game_" + std::to_string(gameWidth) + "x" + std::to_string(gameHeight), shot), "");
    // A menu bar adds its rows below the window's top-left corner, the largest size the window may
    // take growing with them, where the work area has room for them below the window. Where it
    // has none (the window fills the work area's height), the window stays within the work area:
    // its client area gives the rows up and shows the picture fitted to what is left, as a window
    // the user sized does. Without the bar the window gets the rows back, at its old size.
    constexpr int BAR = 20;
    const int roomBelow = areaTop + areaHeight - (outer.y + outer.height);
    SetPlatformMenuBar(main->hwnd, BAR);
    const XGeometry with = Settle();  // the X window holds the bar's rows and the client area
    if (roomBelow >= BAR) {
        EXPECT_EQ(with, (XGeometry{client.x, client.y, client.width, client.height + BAR}));
        EXPECT_EQ(g_clientSize[1], client.height);
        SetPlatformMenuBar(main->hwnd, 0);
        EXPECT_EQ(Settle(), client);
        return;
    }
    EXPECT_EQ(with.x, client.x);
    EXPECT_EQ(with.y, client.y);
    EXPECT_EQ(with.height, client.height + roomBelow);
    const int fittedHeight = with.height - BAR;
    EXPECT_NEAR(with.width, (2 * fittedHeight * gameWidth + gameHeight) / (2 * gameHeight), 1);
    int barWidth = 0, barHeight = 0;  // the client area below the bar
    GetPlatformClientSize(main->hwnd, &barWidth, &barHeight);
    EXPECT_EQ(barWidth, with.width);
    EXPECT_EQ(barHeight, fittedHeight);
    EXPECT_EQ(g_clientSize[0], barWidth);
    EXPECT_EQ(g_displaySize[1], fittedHeight);
    MarkChanged();
    GoldenPicture below = FirstFrame("large_bar");
    ASSERT_EQ(below.height, with.height);
    below.height = fittedHeight;
    below.bgra.erase(below.bgra.begin(), below.bgra.begin() + 4 * static_cast<ptrdiff_t>(below.width) * BAR);
    EXPECT_EQ(DiffFromFittedFrame(below, barWidth, fittedHeight, barWidth, fittedHeight), "");
    SetPlatformMenuBar(main->hwnd, 0);
    EXPECT_EQ(Settle(), client);
    EXPECT_EQ(g_clientSize[0], client.width);
    EXPECT_EQ(g_displaySize[1], client.height);
}

INSTANTIATE_TEST_SUITE_P(Sizes, LargeGameXvfbTest,
                         ::testing::Values(LargeGame{1280, 720, true}, LargeGame{1920, 1080, false},
                                           LargeGame{1280, 960, true}, LargeGame{1600, 1200, false}),
                         [](const ::testing::TestParamInfo<LargeGame>& info) {
                             return std::to_string(info.param.width) + "x" + std::to_string(info.param.height);
                         });

// A menu bar adds its rows above the client area: the window grows by them below its top-left
// corner, the game's picture below them is its pixels 1:1, and the window shrinks back without
// them.
TEST_F(WindowSizingXvfbTest, AMenuBarGrowsTheWindowAndThePictureStaysOneToOne) {
    const XGeometry before = GeometryOf(id);  // SDL's X window: the bar's rows and the client area
    constexpr int BAR = 20;
    SetPlatformMenuBar(main->hwnd, BAR);
    std::vector<uint8_t> bar(static_cast<size_t>(GAME_WIDTH) * BAR * 4, 0x80);
    ASSERT_EQ(PresentPlatformMenuBar(main->hwnd, bar.data(), GAME_WIDTH, BAR), 0);
    const XGeometry with = Settle();
    EXPECT_EQ(with, (XGeometry{before.x, before.y, GAME_WIDTH, GAME_HEIGHT + BAR}));
    int width = 0, height = 0;
    GetPlatformClientSize(main->hwnd, &width, &height);
    EXPECT_EQ(width, GAME_WIDTH);
    EXPECT_EQ(height, GAME_HEIGHT);
    EXPECT_EQ(g_displaySize[0], GAME_WIDTH);
    EXPECT_EQ(g_displaySize[1], GAME_HEIGHT);
    MarkChanged();
    GoldenPicture shot = FirstFrame("bar");
    ASSERT_EQ(shot.height, GAME_HEIGHT + BAR);
    EXPECT_EQ(PixelAt(shot, 5, 5), (Colour{0x80, 0x80, 0x80}));
    GoldenPicture below = shot;
    below.height = GAME_HEIGHT;
    below.bgra.erase(below.bgra.begin(), below.bgra.begin() + 4 * static_cast<ptrdiff_t>(GAME_WIDTH) * BAR);
    EXPECT_EQ(DiffFromFittedFrame(below, GAME_WIDTH, GAME_HEIGHT, GAME_WIDTH, GAME_HEIGHT), "");
    // Exactly the game's pixels: no scaling leaves a pixel of another quadrant at the lines between.
    EXPECT_EQ(PixelAt(below, GAME_WIDTH / 2 - 1, GAME_HEIGHT / 2 - 1), TOP_LEFT);
    EXPECT_EQ(PixelAt(below, GAME_WIDTH / 2, GAME_HEIGHT / 2), BOTTOM_RIGHT);
    EXPECT_EQ(CompareWithGolden("menu_bar_window_on_x", shot), "");

    SetPlatformMenuBar(main->hwnd, 0);
    EXPECT_EQ(Settle(), before);
    MarkChanged();
    EXPECT_EQ(DiffFromFittedFrame(FirstFrame("no_bar"), GAME_WIDTH, GAME_HEIGHT, GAME_WIDTH, GAME_HEIGHT), "");
}

}  // namespace

namespace {

// The user drags a frame edge while the game runs its frames: at each step of the drag, once the
// window has settled at its new size, it shows the game's picture scaled to that size: never the
// picture of an earlier size, nor a band of white or black. (How many screenshots taken on the real
// clock all along a drag show a passing picture is a figure of the machine's speed, measured by
// bench/bench_desktop_xvfb.cpp.)
TEST_F(WindowSizingXvfbTest, EachSizeOfAnEdgeDragShowsThePictureScaledToIt) {
    const XGeometry start = GeometryOf(id);
    const int right = start.x + start.width, bottom = start.y + start.height + 2;
    const EdgeDrag cases[] = {
        {"the right edge out and back", right, start.y + start.height / 2, 240, 0},
        {"the bottom-right corner out and back", right, bottom, 200, 120},
    };
    constexpr int STEPS = 16;  // out in eight steps, back in eight
    for (const EdgeDrag& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_NO_FATAL_FAILURE(PressOnEdge(start, c));
        std::set<int> widths;
        for (int step = 1; step <= STEPS; ++step) {
            SCOPED_TRACE("step " + std::to_string(step));
            const int way = step <= STEPS / 2 ? step : STEPS - step;
            ASSERT_EQ(RunProgram({"xdotool", "mousemove", "--sync", std::to_string(c.x + c.dx * way * 2 / STEPS),
                                  std::to_string(c.y + c.dy * way * 2 / STEPS)}),
                      0);
            // The game's frames run until the window manager is done with the step and the game
            // has taken the window's size.
            const XGeometry settled = Settle();
            ASSERT_TRUE(RunFramesUntil([&] { return g_clientSize[0] == settled.width && g_clientSize[1] == settled.height; }))
                << "the game never took the size " << settled;
            MarkChanged();
            const GoldenPicture shot = FirstFrame("drag");
            widths.insert(shot.width);
            // Scaled to the window's size, the lines between the quadrants may fall a pixel or two
            // either way.
            EXPECT_EQ(DiffFromFittedFrame(shot, settled.width, settled.height, settled.width, settled.height, 3), "")
                << "at " << settled;
        }
        ASSERT_EQ(RunProgram({"xdotool", "mouseup", "1"}), 0);
        // The drag sized the window through several sizes.
        EXPECT_GE(widths.size(), 4u);
    }
}

}  // namespace

namespace {

// Screens of other shapes than the game's 4:3, where the window's largest size in a window is
// smaller than the screen: full screen still covers the whole monitor, for a game the user may
// size and for one of a fixed size.
struct FullScreenCase {
    const char* name;
    Desktop desktop;
    bool resizable;
};

class FullScreenXvfbTest : public WindowSizingXvfbTest, public testing::WithParamInterface<FullScreenCase> {
protected:
    FullScreenXvfbTest() : WindowSizingXvfbTest(GAME_WIDTH, GAME_HEIGHT, GetParam().resizable, GetParam().desktop) {}
};

TEST_P(FullScreenXvfbTest, FullScreenCoversTheMonitorByEachRouteAndComesBackExactly) {
    CheckFullScreenTrips();
}

const FullScreenCase FULL_SCREEN_CASES[] = {
    {"Sizable1280x1024", {1280, 1024, true}, true},
    {"Fixed1280x1024", {1280, 1024, true}, false},
    {"Sizable1920x1080", {1920, 1080, true}, true},
    {"Fixed1920x1080", {1920, 1080, true}, false},
    // A bare X server (a kiosk): nobody answers the window manager's requests.
    {"SizableWithoutWindowManager", {1280, 1024, false}, true},
    {"FixedWithoutWindowManager", {1920, 1080, false}, false},
};
INSTANTIATE_TEST_SUITE_P(Screens, FullScreenXvfbTest, testing::ValuesIn(FULL_SCREEN_CASES),
                         [](const testing::TestParamInfo<FullScreenCase>& info) { return std::string(info.param.name); });

}  // namespace


namespace {

// Switches as the player sees them: screenshots of the whole screen after trips into full screen
// and out (by the game's switch and by the window manager's), while the game draws its frames.
struct SwitchCase {
    const char* name;
    int gameWidth, gameHeight;
    bool resizable;
    Desktop desktop;
};

class SwitchPicturesXvfbTest : public WindowSizingXvfbTest, public testing::WithParamInterface<SwitchCase> {
protected:
    SwitchPicturesXvfbTest()
        : WindowSizingXvfbTest(GetParam().gameWidth, GetParam().gameHeight, GetParam().resizable, GetParam().desktop) {}
};

// Once a switch has settled, the screen shows either the game's picture fitted over the whole
// screen, or the desktop exactly as it was before the trips, the window at its place and size
// showing the picture 1:1: never a window left black, at an old place or with an old picture, nor
// the window manager's frame at a passing place. (Without a compositing manager the X server shows
// each of the window manager's steps while it takes them, as it does for any desktop program's
// switch; how many screenshots taken on the real clock all through the switches show such a step
// is a figure of the machine's speed, measured by bench/bench_desktop_xvfb.cpp.)
TEST_P(SwitchPicturesXvfbTest, AfterEachSwitchTheScreenShowsTheGameFullScreenOrInItsWindow) {
    const std::string root = RootWindowId();
    ASSERT_FALSE(root.empty());
    const FrameSize fitted = DisplaySizeFor(1, false, gameWidth, gameHeight, screen.width, screen.height, screen.width,
                                            screen.height);
    // The two right pictures of the screen, as the game's frames show them once the window is in
    // place.
    ASSERT_EQ(SetFullScreen(1), 1);
    MarkChanged();
    RunFrame();
    Settle();
    const GoldenPicture fullScreen = TakeWindowPicture(root, (m_dir / "full_screen.xwd").string());
    ASSERT_EQ(DiffFromFittedFrame(fullScreen, screen.width, screen.height, fitted.width, fitted.height, 1), "");
    // The desktop as it shows the window after a trip: openbox gives a window it may size (a game
    // of a fixed size may be maximised, and so may be sized by one column) a resize handle below it,
    // but only from the first time it frames it again.
    ASSERT_EQ(SetFullScreen(0), 1);
    MarkChanged();
    RunFrame();
    Settle();
    const GoldenPicture windowedScreen = TakeWindowPicture(root, (m_dir / "windowed_screen.xwd").string());
    ASSERT_EQ(windowedScreen.width, screen.width);
    const XGeometry windowed = GeometryOf(id);
    {
        // The reference holds the window's picture at its place.
        GoldenPicture client{windowed.width, windowed.height, {}};
        for (int y = 0; y < windowed.height; ++y) {
            const uint8_t* row = &windowedScreen.bgra[4 * (static_cast<size_t>(windowed.y + y) * screen.width + windowed.x)];
            client.bgra.insert(client.bgra.end(), row, row + 4 * windowed.width);
        }
        ASSERT_EQ(DiffFromFittedFrame(client, gameWidth, gameHeight, gameWidth, gameHeight), "");
    }
    // The game draws a frame each pass, as one that animates does, and runs a few frames after
    // each switch until the window manager is done with the window.
    const auto frames = [&](int count) {
        for (int i = 0; i < count; ++i) {
            DrainMessages();
            PollInput();
            MarkChanged();
            RunFrame();
        }
    };
    for (int trip = 1; trip <= 3; ++trip) {
        for (const bool byWindowManager : {false, true}) {
            for (const uint8_t wanted : {1, 0}) {
                SCOPED_TRACE("trip " + std::to_string(trip) + (byWindowManager ? ", the window manager's switch" : ", the game's switch") +
                             (wanted ? " into full screen" : " out of full screen"));
                if (byWindowManager) {
                    ASSERT_EQ(AskWindowManager(id, wanted ? "add" : "remove"), 0);
                    ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == wanted; }));
                } else {
                    ASSERT_EQ(SetFullScreen(wanted), 1);
                }
                frames(5);
                Settle();
                frames(1);
                const GoldenPicture shot = TakeWindowPicture(root, (m_dir / "switch.xwd").string());
                if (wanted) {
                    EXPECT_EQ(DiffFromFittedFrame(shot, screen.width, screen.height, fitted.width, fitted.height, 1), "");
                } else if (shot.bgra != windowedScreen.bgra) {
                    WritePngPicture((m_dir / "wrong_switch_shot.png").string(), shot);
                    ADD_FAILURE() << "the desktop differs from the one before the trips (wrong_switch_shot.png)";
                }
            }
        }
    }
}

// Once a switch is done, by the game's switch or the window manager's, the window shows the
// game's picture at its new size before the game draws its next frame: fitted over the monitor,
// or back at its size in the window, never the pixels the window held before the window manager
// sized it (a corner of the other picture, or what the screen showed there).
TEST_P(SwitchPicturesXvfbTest, TheWindowShowsThePictureAtItsNewSizeBeforeTheNextFrame) {
    const XGeometry windowed = GeometryOf(id);
    const XGeometry full{0, 0, screen.width, screen.height};
    const FrameSize fitted = DisplaySizeFor(1, false, gameWidth, gameHeight, screen.width, screen.height, screen.width,
                                            screen.height);
    for (const bool byWindowManager : {false, true}) {
        SCOPED_TRACE(byWindowManager ? "the window manager's switch" : "the game's switch");
        for (const uint8_t wanted : {1, 0}) {
            SCOPED_TRACE(wanted ? "into full screen" : "out of full screen");
            const XGeometry place = wanted ? full : windowed;
            if (byWindowManager) {
                ASSERT_EQ(AskWindowManager(id, wanted ? "add" : "remove"), 0);
            } else {
                ASSERT_EQ(SetFullScreen(wanted), 1);
            }
            // The engine's messages and the desktop's events only, no frame (the game follows the
            // window manager's switch in its next frame).
            const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(STATE_WAIT_SECONDS);
            while ((InWindowManagersFullScreen(id) != static_cast<bool>(wanted) || GeometryOf(id) != place) &&
                   std::chrono::steady_clock::now() < end) {
                DrainMessages();
                PollInput();
            }
            ASSERT_EQ(Settle(), place);
            const GoldenPicture shot = TakeWindowPicture(id, (m_dir / "switched.xwd").string());
            EXPECT_EQ(DiffFromFittedFrame(shot, place.width, place.height, wanted ? fitted.width : place.width,
                                          wanted ? fitted.height : place.height, 1),
                      "");
            // The game's next frames show the same.
            ASSERT_TRUE(RunFramesUntil([&] { return g_fullScreen == wanted; }));
            MarkChanged();
            EXPECT_EQ(DiffFromFittedFrame(FirstFrame("next"), place.width, place.height, wanted ? fitted.width : place.width,
                                          wanted ? fitted.height : place.height, 1),
                      "");
        }
    }
}

const SwitchCase SWITCH_CASES[] = {
    {"Fixed640x480On1024x768", 640, 480, false, {1024, 768, true}},
    {"Sizable640x480On1024x768", 640, 480, true, {1024, 768, true}},
    {"Fixed640x480On1280x1024", 640, 480, false, {1280, 1024, true}},
    {"Sizable320x240On1280x1024", 320, 240, true, {1280, 1024, true}},
};
INSTANTIATE_TEST_SUITE_P(Screens, SwitchPicturesXvfbTest, testing::ValuesIn(SWITCH_CASES),
                         [](const testing::TestParamInfo<SwitchCase>& info) { return std::string(info.param.name); });

}  // namespace
