// The cursor command #55 run by scripts through the real frame on the headless platform, whose
// cursor record shows what the system was asked for.
#include <SDL2/SDL.h>

#include <string>

#include "desktop/cursor.h"
#include "desktop/display_modes.h"
#include "desktop/script_window_fixture.h"
#include "platform/backend.h"
#include "support/xvfb.h"

namespace {

using CursorTest = ScriptWindowTest;

TEST_F(CursorTest, ShapeNumbersChooseTheSystemShapes) {
    const CursorShape expected[] = {
        CursorShape::ARROW,     CursorShape::ARROW,     CursorShape::IBEAM,   CursorShape::WAIT,    CursorShape::CROSSHAIR,
        CursorShape::SIZE_NS,   CursorShape::SIZE_NWSE, CursorShape::SIZE_NESW, CursorShape::SIZE_WE, CursorShape::SIZE_NS,
        CursorShape::SIZE_ALL,  CursorShape::NO,        CursorShape::HAND,    CursorShape::WAIT_ARROW, CursorShape::ARROW,
        CursorShape::ARROW,     CursorShape::ARROW,
    };
    // Shapes -1, 0, 1 … 15, one per frame.
    ASSERT_EQ(Load("    loop 17\n        cursor shape=shape\n        shape = shape + 1\n        wait 1\n    endloop",
                   "global int shape = -1\n"),
              "");
    for (int i = 0; i < 17; ++i) {
        SCOPED_TRACE(i - 1);
        EXPECT_FALSE(g_headlessCursor.colour);
        EXPECT_EQ(g_headlessCursor.shape, expected[i]);
        g_headlessCursor.shape = CursorShape::NO;  // so that the next frame must set it again
        Pass();
    }
}

TEST_F(CursorTest, HidingAndShowingAreQueuedOnceAndCarriedOutByTheNextFrame) {
    ASSERT_EQ(Load("    cursor mode=0\n    cursor mode=0\n    wait 1\n    cursor mode=2\n    cursor mode=2\n    wait 1\n"
                   "    cursor mode=0\n    wait 1\n    cursor mode=1\n"),
              "");
    // Two hides in one frame: one request, carried out by the next frame's input step.
    EXPECT_EQ(g_cursorState, 0);
    EXPECT_EQ(g_cursorRequest, 2);
    EXPECT_TRUE(g_headlessCursorShown);
    EXPECT_EQ(g_autoHideOn, 0);
    Pass();  // hidden, then the two shows
    EXPECT_EQ(g_cursorState, 1);
    EXPECT_EQ(g_cursorRequest, 1);
    EXPECT_FALSE(g_headlessCursorShown);
    Pass();  // shown, then hidden again
    EXPECT_TRUE(g_headlessCursorShown);
    Pass();  // hidden, then auto-hide: the hidden cursor (no idle period running) is shown again
    EXPECT_FALSE(g_headlessCursorShown);
    EXPECT_EQ(g_cursorRequest, 1);
    EXPECT_EQ(g_autoHideOn, 1);
    Pass();
    EXPECT_TRUE(g_headlessCursorShown);
}

TEST_F(CursorTest, AutoHideWaitsTheDelayAndTheReshowFlagsChooseWhatShowsItAgain) {
    ASSERT_EQ(Load("    cursor mode=1, delay=100, reshowmove=0, reshowclick=1, reshowwheel=0"), "");
    EXPECT_EQ(g_autoHideDelay, 100u);
    EXPECT_EQ(main->reshowOnMove, 0);
    EXPECT_EQ(main->reshowOnClick, 1);
    // A key starts the idle period; the cursor (inside the window) goes once the delay has passed.
    InjectMouseMove(main->hwnd, 30, 40);
    InjectKey(main->hwnd, 'A', true);
    Pass();
    InjectKey(main->hwnd, 'A', false);
    const uint32_t start = NowMs();
    while (g_headlessCursorShown && NowMs() - start < 1000) Pass();
    EXPECT_FALSE(g_headlessCursorShown);
    EXPECT_GT(NowMs() - start, 100u);
    InjectMouseMove(main->hwnd, 30, 40);
    Pass();
    Pass();
    EXPECT_FALSE(g_headlessCursorShown);  // moving does not bring it back
    InjectMouseButton(main->hwnd, VK_LBUTTON, true);
    Pass();
    Pass();
    EXPECT_TRUE(g_headlessCursorShown);   // a click does
}

// The position a script gives lands where the next poll reads that same game position, whatever
// the frame's scaling and place in the client area.
TEST_F(CursorTest, MovingTheCursorToAGamePositionFollowsTheFramesScaling) {
    enum Place { WINDOWED, SIZED, MAXIMISED, FULL_SCREEN };
    const std::pair<Place, const char*> cases[] = {
        {WINDOWED, "windowed"}, {SIZED, "sized to 1000 x 750"}, {MAXIMISED, "maximised"}, {FULL_SCREEN, "full screen"}};
    for (auto [place, name] : cases) {
        SCOPED_TRACE(name);
        ResetEngineForTest();
        SetUp();
        if (place == SIZED) ResizeClient(1000, 750);
        if (place == MAXIMISED) ShowPlatformWindow(main->hwnd, ShowCommand::MAXIMIZE);
        if (place == FULL_SCREEN) {
            g_changeDisplayMode = 0;  // the desktop's mode: the frame is scaled and centred
            ASSERT_EQ(SetFullScreen(1), 1);
        }
        DrainMessages();
        Pass();  // a present places the frame
        EXPECT_EQ(g_displaySize[0] != 640, place != WINDOWED);
        EXPECT_EQ(g_presentOffset[0] != 0, place == FULL_SCREEN);
        // Each position is set by one frame and read by the next one's poll.
        const std::pair<int, int> positions[] = {{0, 0}, {1, 1}, {3, 7}, {321, 100}, {639, 479}};
        std::string lines;
        for (auto [x, y] : positions) lines += "    cursor x=" + std::to_string(x) + ", y=" + std::to_string(y) + "\n    wait 2\n";
        ASSERT_EQ(Load(lines + "    cursor x=5"), "");
        for (auto [x, y] : positions) {
            SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
            EXPECT_EQ(main->mouseX, x);
            EXPECT_EQ(main->mouseY, y);
            Pass();
            EXPECT_EQ(main->mouseX, x);
            EXPECT_EQ(main->mouseY, y);
            Pass();
        }
        // One axis alone keeps the other where the cursor is.
        Pass();
        EXPECT_EQ(main->mouseX, 5);
        EXPECT_EQ(main->mouseY, 479);
    }
}

TEST_F(CursorTest, ALayerBecomesAColourCursorWithItsHotspot) {
    ASSERT_EQ(Load("    layer \"arrow/\", width=12, height=10, key=5\n    layer \"bare/\", width=0, height=0, key=6\n    wait 1\n"
                   "    cursor layer=\"arrow/\", hotx=65539, hoty=4\n    wait 1\n"
                   "    cursor layer=\"missing\"\n    wait 1\n"
                   "    cursor layer=\"arrow/\", hotx=12\n    wait 1\n"
                   "    cursor layer=\"bare/\"\n"),
              "");
    LayerObject* layer = PaintLayer("arrow/", 1);
    ASSERT_NE(layer, nullptr);
    Pass();
    EXPECT_TRUE(g_headlessCursor.colour);
    EXPECT_EQ(g_headlessCursor.width, 12);
    EXPECT_EQ(g_headlessCursor.height, 10);
    EXPECT_EQ(g_headlessCursor.hotX, 3);  // the low 16 bits
    EXPECT_EQ(g_headlessCursor.hotY, 4);
    EXPECT_EQ(g_headlessCursor.bgra, std::vector<uint8_t>(layer->pixels, layer->pixels + 12 * 10 * 4));
    const HeadlessCursor made = g_headlessCursor;

    Pass();  // a layer that does not exist: nothing
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    // A hotspot outside the picture, then a layer without a picture: the box, the cursor stays.
    for (const char* text : {"CURSOR CreateIconIndirect エラー", "CURSOR CreateDIBSection エラー"}) {
        ClearMessageBoxRecords();
        Pass();
        ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
        EXPECT_EQ(g_recordedMessageBoxes[0].caption, Utf8ToCp932("エラー"));  // the system's default
        EXPECT_EQ(g_recordedMessageBoxes[0].text, Utf8ToCp932(text));
        EXPECT_EQ(g_headlessCursor.bgra, made.bgra);
        EXPECT_EQ(g_headlessCursor.hotX, made.hotX);
    }
}

TEST_F(CursorTest, TheErrorDialogShowsAHiddenCursorFirst) {
    ASSERT_EQ(Load("    cursor mode=0\n    wait 1\n    wait 1\n    window 1, x=5"), "");
    Pass();
    EXPECT_FALSE(g_headlessCursorShown);
    ClearMessageBoxRecords();
    Pass();  // the window command without a title reports with the end flag
    ASSERT_EQ(g_recordedMessageBoxes.size(), 1u);
    EXPECT_TRUE(g_headlessCursorShown);
    EXPECT_EQ(g_cursorState, 1);
}

// On the sdl backend under a real X server: the picture becomes the system's cursor and the
// pointer moves to the game position.
TEST_F(CursorTest, OnXTheLayerBecomesTheCursorAndThePointerMoves) {
    XvfbServer server;
    if (!StartSdlOnXvfb(&server)) GTEST_SKIP() << "Xvfb cannot start here";
    ASSERT_EQ(g_platformBackend, &g_sdlBackend);
    MakeMainWindow();
    StartScripts();
    ASSERT_EQ(Load("    layer \"arrow/\", width=8, height=8, key=5\n    wait 1\n"
                   "    cursor layer=\"arrow/\", hotx=2, hoty=3, x=100, y=50"),
              "");
    ASSERT_NE(PaintLayer("arrow/", 1), nullptr);
    Pass();
    EXPECT_TRUE(g_recordedMessageBoxes.empty());
    EXPECT_NE(SDL_GetCursor(), SDL_GetDefaultCursor());
    // The X server takes the warp in its own time (a bound against a hang, not a measure).
    EXPECT_TRUE(RunFramesUntil([&] { return main->mouseX == 100 && main->mouseY == 50; }))
        << main->mouseX << ", " << main->mouseY;
    LeaveSdlOnXvfb();
}

}  // namespace
