#include <thread>
#include <vector>

#include "platform/platform.h"
#include "platform/window.h"
#include "platform/sdl/backend.h"
#include "support/engine_fixture.h"

namespace {

using PlatformWindowTest = EngineTest;

std::vector<WindowMessage> s_received;
int64_t Record(const WindowMessage& m) {
    s_received.push_back(m);
    return DefaultWindowProc(m);
}

TEST_F(PlatformWindowTest, ScancodesBecomeWindowsVirtualKeys) {
    const struct {
        SDL_Scancode scancode;
        uint8_t vk;
    } cases[] = {
        {SDL_SCANCODE_A, 'A'}, {SDL_SCANCODE_Z, 'Z'}, {SDL_SCANCODE_1, '1'}, {SDL_SCANCODE_0, '0'},
        {SDL_SCANCODE_F1, VK_F1}, {SDL_SCANCODE_F12, 0x7B}, {SDL_SCANCODE_F24, 0x87},
        {SDL_SCANCODE_RETURN, VK_RETURN}, {SDL_SCANCODE_KP_ENTER, VK_RETURN}, {SDL_SCANCODE_ESCAPE, VK_ESCAPE},
        {SDL_SCANCODE_SPACE, VK_SPACE}, {SDL_SCANCODE_LEFT, VK_LEFT}, {SDL_SCANCODE_PAGEDOWN, VK_NEXT},
        {SDL_SCANCODE_KP_0, VK_NUMPAD0}, {SDL_SCANCODE_KP_9, 0x69}, {SDL_SCANCODE_KP_PERIOD, VK_DECIMAL},
        {SDL_SCANCODE_LSHIFT, VK_LSHIFT}, {SDL_SCANCODE_RCTRL, VK_RCONTROL}, {SDL_SCANCODE_RALT, VK_RMENU},
        {SDL_SCANCODE_SEMICOLON, VK_OEM_1}, {SDL_SCANCODE_GRAVE, VK_OEM_3}, {SDL_SCANCODE_INTERNATIONAL1, VK_OEM_102},
        {SDL_SCANCODE_PRINTSCREEN, VK_SNAPSHOT}, {SDL_SCANCODE_UNKNOWN, 0}, {SDL_SCANCODE_MUTE, 0},
    };
    for (const auto& c : cases) EXPECT_EQ(VirtualKeyOfScancode(c.scancode), c.vk) << c.scancode;
}

TEST_F(PlatformWindowTest, KeyStateFollowsTheMessagesAsTheyAreTaken) {
    int w = CreatePlatformWindow("w", 0, 0, 100, 100, WINDOW_FRAMED, Record);
    ASSERT_GT(w, 0);
    InjectKey(w, 'K', true);
    InjectKey(w, VK_LMENU, true);
    InjectKey(w, VK_F10, true);
    uint8_t state[256];
    GetKeyboardSnapshot(state);
    EXPECT_EQ(state['K'], 0);  // posted, not taken yet
    WindowMessage m{};
    ASSERT_TRUE(PeekWindowMessage(&m));
    EXPECT_EQ(m.message, WM_KEYDOWN);
    EXPECT_EQ(m.wParam, 'K');
    GetKeyboardSnapshot(state);
    EXPECT_EQ(state['K'], 0x80);
    ASSERT_TRUE(PeekWindowMessage(&m));
    EXPECT_EQ(m.message, WM_SYSKEYDOWN);  // Alt, reported as VK_MENU
    EXPECT_EQ(m.wParam, VK_MENU);
    ASSERT_TRUE(PeekWindowMessage(&m));
    EXPECT_EQ(m.message, WM_SYSKEYDOWN);
    GetKeyboardSnapshot(state);
    EXPECT_EQ(state[VK_MENU], 0x80);
    EXPECT_EQ(state[VK_LMENU], 0x80);
    ClearKeyboardState();
    GetKeyboardSnapshot(state);
    EXPECT_EQ(state['K'], 0);
    EXPECT_FALSE(PeekWindowMessage(&m));
}

TEST_F(PlatformWindowTest, MessagesFromAnyThreadArriveInOrder) {
    int w = CreatePlatformWindow("w", 0, 0, 100, 100, 0, Record);
    WindowMessage m{};
    EXPECT_FALSE(PeekWindowMessage(&m));  // asks the new window about the screen saver
    std::thread poster([w] {
        for (int i = 0; i < 1000; ++i) PostWindowMessage(w, WM_COMMAND, static_cast<uint64_t>(i), 0);
        PostQuitMessage(7);
    });
    poster.join();
    s_received.clear();
    while (PeekWindowMessage(&m) && m.message != WM_QUIT) DispatchWindowMessage(m);
    EXPECT_EQ(m.message, WM_QUIT);
    EXPECT_EQ(m.wParam, 7u);
    ASSERT_EQ(s_received.size(), 1000u);
    for (size_t i = 0; i < s_received.size(); ++i) EXPECT_EQ(s_received[i].wParam, i);
}

// The main window (the first one made) is asked whether the screen saver may start as soon as the
// queue is next looked at: the default procedure allows it, a procedure that handles the message
// refuses. A new main window is asked at once.
TEST_F(PlatformWindowTest, TheMainWindowAnswersWhetherTheScreenSaverMayStart) {
    EXPECT_FALSE(g_headlessScreenSaverAllowed);  // as SDL starts: kept off
    int first = CreatePlatformWindow("w", 0, 0, 100, 100, 0, Record);
    int second = CreatePlatformWindow("w", 0, 0, 100, 100, 0, [](const WindowMessage& m) -> int64_t {
        return m.message == WM_SYSCOMMAND && m.wParam == SC_SCREENSAVE ? 0 : DefaultWindowProc(m);
    });
    s_received.clear();
    WindowMessage m{};
    EXPECT_FALSE(PeekWindowMessage(&m));
    ASSERT_EQ(s_received.size(), 1u);
    EXPECT_EQ(s_received[0].window, first);
    EXPECT_EQ(s_received[0].message, WM_SYSCOMMAND);
    EXPECT_EQ(s_received[0].wParam, SC_SCREENSAVE);
    EXPECT_TRUE(g_headlessScreenSaverAllowed);
    DestroyPlatformWindow(first);
    EXPECT_FALSE(PeekWindowMessage(&m));
    EXPECT_FALSE(g_headlessScreenSaverAllowed);
    DestroyPlatformWindow(second);
}

TEST_F(PlatformWindowTest, MovesSendPositionThenMoveAndSize) {
    int w = CreatePlatformWindow("w", 10, 20, 100, 50, WINDOW_FRAMED, Record);
    s_received.clear();
    MovePlatformWindow(w, 30, 40, 216, 139);
    ASSERT_EQ(s_received.size(), 3u);
    EXPECT_EQ(s_received[0].message, WM_WINDOWPOSCHANGED);
    EXPECT_EQ(s_received[1].message, WM_MOVE);
    EXPECT_EQ(s_received[1].lParam, MakeLParam(30 + 8, 40 + 31));
    EXPECT_EQ(s_received[2].message, WM_SIZE);
    EXPECT_EQ(s_received[2].lParam, MakeLParam(200, 100));
    // The same rectangle again sends nothing.
    s_received.clear();
    MovePlatformWindow(w, 30, 40, 216, 139);
    EXPECT_TRUE(s_received.empty());
    int x = 38 + 5, y = 71 + 6;
    ScreenToClient(w, &x, &y);
    EXPECT_EQ(x, 5);
    EXPECT_EQ(y, 6);
}

TEST_F(PlatformWindowTest, ADestroyedWindowIgnoresEveryCall) {
    int w = CreatePlatformWindow("w", 0, 0, 100, 100, 0, Record);
    s_received.clear();
    SendWindowMessage(w, WM_CLOSE, 0, 0);
    ASSERT_EQ(s_received.size(), 2u);
    EXPECT_EQ(s_received[1].message, WM_DESTROY);
    EXPECT_FALSE(IsPlatformWindow(w));
    s_received.clear();
    ShowPlatformWindow(w, ShowCommand::SHOW);
    MovePlatformWindow(w, 1, 2, 3, 4);
    DestroyPlatformWindow(w);
    SetForegroundPlatformWindow(w);
    PlatformRect r{};
    EXPECT_EQ(GetPlatformWindowRect(w, &r), -1);
    uint8_t pixel[4] = {};
    EXPECT_EQ(PresentPixels(w, pixel, 1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}), -1);
    EXPECT_EQ(SendWindowMessage(w, WM_PAINT, 0, 0), 0);
    EXPECT_TRUE(s_received.empty());
    EXPECT_EQ(CreatePlatformWindow("w", 0, 0, 0, 10, 0, Record), -1);
}

TEST_F(PlatformWindowTest, CallsFromOtherThreadsAfterTheEndOfMainThreadCallsFail) {
    const int w = CreatePlatformWindow("w", 0, 0, 100, 100, 0, Record);
    EndMainThreadCalls();
    // Nothing runs a call any more: none may answer as if it had succeeded.
    std::thread other([w] {
        PlatformRect rect{};
        int width = 0, height = 0, monitor = 0;
        uint8_t pixel[4] = {};
        EXPECT_EQ(CreatePlatformWindow("late", 0, 0, 10, 10, 0, Record), -1);
        EXPECT_EQ(GetPlatformWindowRect(w, &rect), -1);
        EXPECT_EQ(GetPlatformClientSize(w, &width, &height), -1);
        EXPECT_EQ(GetWorkArea(&rect), -1);
        EXPECT_EQ(GetWindowMonitor(w, &monitor, &rect), -1);
        EXPECT_EQ(PresentPixels(w, pixel, 1, 1, {0, 0, 1, 1}, {0, 0, 1, 1}), -1);
        EXPECT_FALSE(IsPlatformWindow(w));
    });
    other.join();
    EXPECT_TRUE(IsPlatformWindow(w));  // the window thread itself still runs its calls
}

// The headless client area keeps what was drawn: a changed rectangle replaces only its pixels, a
// stretch takes the nearest source pixel, and what lies outside the client area is cut off.
TEST_F(PlatformWindowTest, PresentsDrawRectanglesOntoTheKeptClientArea) {
    int w = CreatePlatformWindow("w", 0, 0, 4, 3, 0, Record);
    ASSERT_GT(w, 0);
    // A 2 × 2 image; pixel value = 1 + index in the blue byte.
    const uint8_t image[16] = {1, 0, 0, 255, 2, 0, 0, 255, 3, 0, 0, 255, 4, 0, 0, 255};
    auto blues = [&] {
        const PresentedFrame* f = GetPresentedFrame(w);
        std::vector<int> b;
        for (int i = 0; i < f->width * f->height; ++i) b.push_back(f->bgra[4 * i]);
        return b;
    };
    EXPECT_EQ(GetPresentedFrame(w), nullptr);
    ASSERT_EQ(PresentPixels(w, image, 2, 2, {0, 0, 2, 2}, {0, 0, 2, 2}), 0);
    EXPECT_EQ(blues(), (std::vector<int>{1, 2, 0, 0,  //
                                         3, 4, 0, 0,  //
                                         0, 0, 0, 0}));
    // The second column only, at (3, 1): its lower pixel falls below the client area.
    ASSERT_EQ(PresentPixels(w, image, 2, 2, {1, 0, 2, 2}, {3, 1, 4, 3}), 0);
    EXPECT_EQ(blues(), (std::vector<int>{1, 2, 0, 0,  //
                                         3, 4, 0, 2,  //
                                         0, 0, 0, 4}));
    // Stretched to the whole client area: column x samples 2x/4, row y samples 2y/3.
    ASSERT_EQ(PresentPixels(w, image, 2, 2, {0, 0, 2, 2}, {0, 0, 4, 3}), 0);
    EXPECT_EQ(blues(), (std::vector<int>{1, 1, 2, 2,  //
                                         1, 1, 2, 2,  //
                                         3, 3, 4, 4}));
    EXPECT_EQ(GetPresentedFrame(w)->count, 3u);
    // A source outside the image, or an empty rectangle, draws nothing.
    EXPECT_EQ(PresentPixels(w, image, 2, 2, {1, 1, 3, 2}, {0, 0, 2, 1}), -1);
    EXPECT_EQ(PresentPixels(w, image, 2, 2, {0, 0, 0, 2}, {0, 0, 2, 2}), -1);
    EXPECT_EQ(PresentPixels(w, image, 2, 2, {0, 0, 2, 2}, {1, 1, 1, 2}), -1);
    EXPECT_EQ(GetPresentedFrame(w)->count, 3u);
}

// A filled picture of its rectangle's size is written where the client area keeps it, at the
// client area's stride; one of another size is drawn as PresentPixels draws it; a failed fill
// counts as no present.
TEST_F(PlatformWindowTest, AFilledPictureIsWrittenStraightIntoTheClientArea) {
    int w = CreatePlatformWindow("w", 0, 0, 4, 3, 0, Record);
    ASSERT_GT(w, 0);
    int strideSeen = 0;
    // Each pixel's blue byte = 1 + its index in the picture.
    auto numbered = [&](int width, int height) {
        return [&strideSeen, width, height](uint8_t* pixels, int stride) {
            strideSeen = stride;
            for (int y = 0; y < height; ++y) {
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = pixels + y * stride + 4 * x;
                    p[0] = static_cast<uint8_t>(1 + y * width + x);
                    p[1] = p[2] = 0;
                    p[3] = 255;
                }
            }
            return true;
        };
    };
    auto blues = [&] {
        const PresentedFrame* f = GetPresentedFrame(w);
        std::vector<int> b;
        for (int i = 0; i < f->width * f->height; ++i) b.push_back(f->bgra[4 * i]);
        return b;
    };
    ASSERT_EQ(PresentFilled(w, 2, 2, {1, 1, 3, 3}, numbered(2, 2)), 0);
    EXPECT_EQ(strideSeen, 4 * 4);
    EXPECT_EQ(blues(), (std::vector<int>{0, 0, 0, 0,  //
                                         0, 1, 2, 0,  //
                                         0, 3, 4, 0}));
    // Stretched over the whole client area, from a picture of 2 × 1 written aside.
    ASSERT_EQ(PresentFilled(w, 2, 1, {0, 0, 4, 3}, numbered(2, 1)), 0);
    EXPECT_EQ(strideSeen, 2 * 4);
    EXPECT_EQ(blues(), (std::vector<int>{1, 1, 2, 2,  //
                                         1, 1, 2, 2,  //
                                         1, 1, 2, 2}));
    // Partly outside the client area: written aside and cut off.
    ASSERT_EQ(PresentFilled(w, 2, 2, {3, 2, 5, 4}, numbered(2, 2)), 0);
    EXPECT_EQ(blues()[11], 1);
    EXPECT_EQ(GetPresentedFrame(w)->count, 3u);
    EXPECT_EQ(PresentFilled(w, 2, 2, {0, 0, 2, 2}, [](uint8_t*, int) { return false; }), -1);
    EXPECT_EQ(PresentFilled(w, 0, 2, {0, 0, 2, 2}, numbered(0, 2)), -1);
    EXPECT_EQ(GetPresentedFrame(w)->count, 3u);
}

// The headless desktop's work area at a point: the point's monitor (the nearest one for a point on
// none), less the task bar along the bottom of the primary one.
TEST_F(PlatformWindowTest, TheWorkAreaAtAPointIsOnThatPointsMonitor) {
    g_headlessMonitors.push_back({{1920, -200, 3200, 824}, {}});
    PlatformRect primary{};
    ASSERT_EQ(GetWorkArea(&primary), 0);
    EXPECT_EQ(primary.right, 1920);
    EXPECT_LT(primary.bottom, 1080);
    const struct {
        int x, y;
        PlatformRect area;
    } cases[] = {{0, 0, primary}, {1919, 1079, primary}, {1920, -200, {1920, -200, 3200, 824}},
                 {5000, 900, {1920, -200, 3200, 824}}, {-40, 500, primary}};
    for (const auto& c : cases) {
        PlatformRect area{};
        ASSERT_EQ(GetWorkAreaAt(c.x, c.y, &area), 0);
        EXPECT_EQ(std::vector<int>({area.left, area.top, area.right, area.bottom}),
                  std::vector<int>({c.area.left, c.area.top, c.area.right, c.area.bottom}))
            << c.x << ", " << c.y;
    }
}

}  // namespace
